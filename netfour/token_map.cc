// TokenMap items are carved from 64-item blocks and recycled.
#include "token_map.h"

#include "firmware/runtime/image.h"
#include "record_tag.h"

namespace {
// Serves pointer lookups from lists: items move between Used and Recycled, and their memory is
// freed only by the block, in CleanTokenMap. InsertToken takes a recycled item, adding a block
// when there is none, and appends it to Used. InitTokenMap must come first; a removed item stays
// allocated but may be reused by a later insertion.
struct ItemBlock {
  ListEntry Link;
  TokenMapItem Items[kTokenMapBlockItems];
};
} // namespace

void InitTokenMap(TokenMap *Map) {
  InitList(&Map->Used);
  InitList(&Map->Recycled);
  InitList(&Map->Blocks);
  Map->Count = 0;
}

void CleanTokenMap(TokenMap *Map) {
  // Items lie inside their blocks, so this invalidates every TokenMapItem pointer still held.
  LIST_FOR_EACH_SAFE(e, n, &Map->Blocks) rt::Free(RECORD_OF(e, ItemBlock, Link));
  InitTokenMap(Map);
}

EFI_STATUS InsertToken(TokenMap *Map, void *Key, void *Value) {
  if (IsListEmpty(&Map->Recycled)) {
    auto *block = static_cast<ItemBlock *>(rt::AllocateZero(sizeof(ItemBlock)));
    if (!block) return EFI_OUT_OF_RESOURCES;
    InsertTail(&Map->Blocks, &block->Link);
    for (auto &item : block->Items) InsertTail(&Map->Recycled, &item.Link);
  }
  ListEntry *e = Map->Recycled.Next;
  RemoveEntry(e);
  auto *item = RECORD_OF(e, TokenMapItem, Link);
  item->Key = Key;
  item->Value = Value;
  InsertTail(&Map->Used, &item->Link);
  ++Map->Count;
  return EFI_SUCCESS;
}

TokenMapItem *FindToken(TokenMap *Map, const void *Key) {
  LIST_FOR_EACH(e, &Map->Used) {
    auto *item = RECORD_OF(e, TokenMapItem, Link);
    // Insertion accepts duplicate keys, so this finds the oldest.
    if (item->Key == Key) return item;
  }
  return nullptr;
}

void *RemoveTokenItem(TokenMap *Map, TokenMapItem *Item) {
  RemoveEntry(&Item->Link);
  InsertTail(&Map->Recycled, &Item->Link);
  --Map->Count;
  return Item->Value;
}

void *RemoveFirstToken(TokenMap *Map, void **Value) {
  if (IsListEmpty(&Map->Used)) return nullptr;
  auto *item = RECORD_OF(Map->Used.Next, TokenMapItem, Link);
  void *key = item->Key;
  void *value = RemoveTokenItem(Map, item);
  if (Value) *Value = value;
  return key;
}

EFI_STATUS WalkTokenMap(TokenMap *Map, TokenMapVisitor Fn, void *Context) {
  // The successor is saved before Fn runs, so Fn may remove the current item but not the one after
  // it.
  LIST_FOR_EACH_SAFE(e, n, &Map->Used) {
    EFI_STATUS s = Fn(Map, RECORD_OF(e, TokenMapItem, Link), Context);
    if (EFI_ERROR(s)) return s;
  }
  return EFI_SUCCESS;
}
