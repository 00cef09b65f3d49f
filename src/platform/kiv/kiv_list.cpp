// Lists of kind-tagged entries: doubly linked nodes, front to back. Push puts an entry at the
// front and PushLast at the end; Pop takes the frontmost entry of a kind, so Push entries come
// back newest first and PushLast entries oldest first. Nodes are recycled through a free list,
// so pushes and pops after the first few allocate nothing.
#include <mutex>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

// A node is either in one list or on the free list, and there only `next` means anything; the
// other fields keep stale values.
struct ListNode {
    ListNode* prev;
    ListNode* next;
    void* data;
    uint32_t kind;
};

struct List {
    ListNode* head = nullptr;
    ListNode* tail = nullptr;
    ListNode* walk = nullptr;  // the entry KivListFindNext returns next
};

// Guards the handle table, the lists' nodes and the free list. The helpers below take no lock and
// rely on the caller holding it; it is not recursive, so the public calls must not call one
// another under it.
std::mutex gMutex;
kiv::HandleTable<List> gLists;
ListNode* gFreeNodes = nullptr;  // linked through `next`

// The fields are stale or uninitialised on return, so both pushes assign the whole node at once.
ListNode* NewNode() {
    ListNode* node = gFreeNodes;
    if (node) {
        gFreeNodes = node->next;
        return node;
    }
    return new ListNode;
}

// Overwrites `next`: a caller still walking the chain must have read it before.
void RecycleNode(ListNode* node) {
    node->next = gFreeNodes;
    gFreeNodes = node;
}

// The node is recycled here, so callers copy out its data and kind first.
void Unlink(List* list, ListNode* node) {
    // Keeps a walk valid across removals: with A, B, C and A just returned, `walk` is B; removing
    // B moves it to C, which KivListFindNext then gives.
    if (list->walk == node) list->walk = node->next;
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    RecycleNode(node);
}

// Only the nodes and the list go; the data pointers stay the caller's.
void FreeList(List* list) {
    for (ListNode* node = list->head; node;) {
        ListNode* next = node->next;
        RecycleNode(node);
        node = next;
    }
    delete list;
}

}  // namespace

namespace kiv {

void ListReleaseAll() {
    std::lock_guard<std::mutex> lock(gMutex);
    // Lists go first, since FreeList puts their nodes on the free list that the loop below
    // empties.
    for (List* list : gLists.Objects()) FreeList(list);
    gLists.Clear();
    while (gFreeNodes) {
        ListNode* next = gFreeNodes->next;
        delete gFreeNodes;
        gFreeNodes = next;
    }
}

}  // namespace kiv

KivHandle KivListCreate(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = new List;
    KivHandle handle = gLists.Add(list);
    // The table gives 0 when it has no slot left.
    if (!handle) delete list;
    return handle;
}

// A walk under way does not meet this entry, which lands in front of it.
int KivListPush(KivHandle handle, void* data, uint32_t kind) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return 0;
    ListNode* node = NewNode();
    *node = ListNode{nullptr, list->head, data, kind};
    if (list->head)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
    return 1;
}

// A walk under way reaches this entry only if it has not yet run out: `walk` stays null once the
// last entry was returned.
int KivListPushLast(KivHandle handle, void* data, uint32_t kind) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return 0;
    ListNode* node = NewNode();
    *node = ListNode{list->tail, nullptr, data, kind};
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    return 1;
}

void* KivListPop(KivHandle handle, uint32_t kind) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return nullptr;
    for (ListNode* node = list->head; node; node = node->next) {
        if (node->kind == kind) {
            void* data = node->data;
            Unlink(list, node);
            return data;
        }
    }
    return nullptr;
}

// `first` wins wherever it stands, `second` is the fallback: with kinds 2, 2, 1 and first = 1,
// second = 2, the third entry is taken; without it, the frontmost 2.
void* KivListPopEither(KivHandle handle, uint32_t first, uint32_t second, uint32_t* kind) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return nullptr;
    ListNode* found = nullptr;
    for (ListNode* node = list->head; node; node = node->next) {
        if (node->kind == first) {
            found = node;
            break;
        }
        if (node->kind == second && !found) found = node;
    }
    if (!found) return nullptr;
    *kind = found->kind;
    void* data = found->data;
    Unlink(list, found);
    return data;
}

void* KivListPopFirst(KivHandle handle) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list || !list->head) return nullptr;
    void* data = list->head->data;
    Unlink(list, list->head);
    return data;
}

uint32_t KivListGetDataCount(KivHandle handle, uint32_t kind) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return 0;
    uint32_t count = 0;
    for (ListNode* node = list->head; node; node = node->next)
        if (node->kind == kind) count++;
    return count;
}

// `index` counts entries of this kind only, from 0: in kinds 5, 7, 5, index 1 of kind 5 is the
// third entry.
void* KivListGetData(KivHandle handle, uint32_t kind, uint32_t index) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return nullptr;
    for (ListNode* node = list->head; node; node = node->next) {
        if (node->kind != kind) continue;
        if (index == 0) return node->data;
        index--;
    }
    return nullptr;
}

// The position is kept in the list, so a second walk of the same list restarts the first.
void* KivListFind(KivHandle handle) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return nullptr;
    list->walk = list->head ? list->head->next : nullptr;
    return list->head ? list->head->data : nullptr;
}

void* KivListFindNext(KivHandle handle) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list || !list->walk) return nullptr;
    void* data = list->walk->data;
    // Moved on before returning, so the caller may delete the entry it just got and go on.
    list->walk = list->walk->next;
    return data;
}

// Removes the frontmost match of whatever kind; further entries with the same pointer stay.
int KivListDelete(KivHandle handle, void* data) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Get(handle);
    if (!list) return 0;
    for (ListNode* node = list->head; node; node = node->next) {
        if (node->data == data) {
            Unlink(list, node);
            return 1;
        }
    }
    return 0;
}

void KivListRelease(KivHandle handle) {
    std::lock_guard<std::mutex> lock(gMutex);
    List* list = gLists.Remove(handle);
    if (list) FreeList(list);
}
