// TokenMap: {Key, Value} items in insertion order, with recycled items
// reused before new ones are allocated (64 at a time).
//
// Ownership: the map owns its items; keys and values are the caller's and
// are never freed here. CleanTokenMap frees every item.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/runtime/list.h"

struct TokenMapItem {
  ListEntry Link;
  void *Key;
  void *Value;
};

struct TokenMap {
  ListEntry Used;
  ListEntry Recycled;
  UINT32 Count;
  ListEntry Blocks; // allocation blocks of items
};

constexpr UINT32 kTokenMapBlockItems = 64;

void InitTokenMap(TokenMap *Map);
void CleanTokenMap(TokenMap *Map);
EFI_STATUS InsertToken(TokenMap *Map, void *Key, void *Value);
TokenMapItem *FindToken(TokenMap *Map, const void *Key);
// Removes the item; returns its Value.
void *RemoveTokenItem(TokenMap *Map, TokenMapItem *Item);
// Removes the first item; returns its key (nullptr when empty), *Value its value.
void *RemoveFirstToken(TokenMap *Map, void **Value);
// Calls Fn for each item in order; Fn may remove the current item; a Fn
// error stops the walk and is returned.
typedef EFI_STATUS (*TokenMapVisitor)(TokenMap *Map, TokenMapItem *Item, void *Context);
EFI_STATUS WalkTokenMap(TokenMap *Map, TokenMapVisitor Fn, void *Context);
inline bool IsTokenMapEmpty(const TokenMap *Map) { return Map->Count == 0; }
