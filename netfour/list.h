// Intrusive doubly linked list with a head node.
#pragma once
#include "firmware/uefi_base.h"

struct ListEntry {
  ListEntry *Next;
  ListEntry *Prev;
};

inline void InitList(ListEntry *Head) { Head->Next = Head->Prev = Head; }
inline bool IsListEmpty(const ListEntry *Head) { return Head->Next == Head; }

inline void InsertAfter(ListEntry *Where, ListEntry *Entry) {
  Entry->Prev = Where;
  Entry->Next = Where->Next;
  Where->Next->Prev = Entry;
  Where->Next = Entry;
}
inline void InsertHead(ListEntry *Head, ListEntry *Entry) { InsertAfter(Head, Entry); }
inline void InsertTail(ListEntry *Head, ListEntry *Entry) { InsertAfter(Head->Prev, Entry); }
// Entry goes just before Where (Where may be the head: then at the tail).
inline void InsertBefore(ListEntry *Where, ListEntry *Entry) { InsertAfter(Where->Prev, Entry); }

inline void RemoveEntry(ListEntry *Entry) {
  Entry->Prev->Next = Entry->Next;
  Entry->Next->Prev = Entry->Prev;
  Entry->Next = Entry->Prev = Entry;
}

inline UINTN ListLength(const ListEntry *Head) {
  UINTN n = 0;
  for (const ListEntry *e = Head->Next; e != Head; e = e->Next) ++n;
  return n;
}

// Walks a list; the "Safe" form tolerates removal of the current entry.
#define LIST_FOR_EACH(Entry, Head) for (ListEntry *Entry = (Head)->Next; Entry != (Head); Entry = Entry->Next)
#define LIST_FOR_EACH_SAFE(Entry, Next_, Head)                                                        \
  for (ListEntry *Entry = (Head)->Next, *Next_ = Entry->Next; Entry != (Head); Entry = Next_, Next_ = Entry->Next)
