// Intrusive doubly linked list with a head node, shared by the images: every
// collection of the shell and the driver's queues and tables are these.
#pragma once
#include "../uefi_base.h"

struct ListEntry {
  ListEntry *Next;
  ListEntry *Prev;
};

inline void InitList(ListEntry *Head) { Head->Next = Head->Prev = Head; }
// A zero-filled head (a global before start-up) counts as empty.
inline bool IsListEmpty(const ListEntry *Head) { return Head->Next == nullptr || Head->Next == Head; }
inline void InitListOnce(ListEntry *Head) {
  if (Head->Next == nullptr) InitList(Head);
}

inline void InsertAfter(ListEntry *Where, ListEntry *Entry) {
  Entry->Prev = Where;
  Entry->Next = Where->Next;
  Where->Next->Prev = Entry;
  Where->Next = Entry;
}
inline void InsertHead(ListEntry *Head, ListEntry *Entry) { InsertAfter(Head, Entry); }
inline void InsertTail(ListEntry *Head, ListEntry *Entry) { InsertAfter(Head->Prev, Entry); }
inline void InsertBefore(ListEntry *Where, ListEntry *Entry) { InsertAfter(Where->Prev, Entry); }

inline void RemoveEntry(ListEntry *Entry) {
  Entry->Prev->Next = Entry->Next;
  Entry->Next->Prev = Entry->Prev;
  Entry->Next = Entry->Prev = Entry;
}

inline UINTN ListLength(const ListEntry *Head) {
  UINTN n = 0;
  for (const ListEntry *e = Head->Next; e != nullptr && e != Head; e = e->Next) ++n;
  return n;
}

// The record that embeds Link as its member Field.
#define LIST_RECORD(Link, Type, Field) \
  reinterpret_cast<Type *>(reinterpret_cast<UINT8 *>(Link) - __builtin_offsetof(Type, Field))

#define LIST_FOR_EACH(Entry, Head) \
  for (ListEntry *Entry = (Head)->Next; Entry != nullptr && Entry != (Head); Entry = Entry->Next)
#define LIST_FOR_EACH_SAFE(Entry, Next_, Head)                                                  \
  for (ListEntry *Entry = (Head)->Next, *Next_ = Entry ? Entry->Next : nullptr;               \
       Entry != nullptr && Entry != (Head); Entry = Next_, Next_ = Entry->Next)
