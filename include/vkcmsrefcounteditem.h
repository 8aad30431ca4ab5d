#ifndef VKCMSREFCOUNTEDITEM_H
#define VKCMSREFCOUNTEDITEM_H

#include "vkcmsexport.h"

#include <QAtomicInt>
#include <QTypeInfo>

// Intrusive, atomic reference count of every row object. The count belongs to the
// object, not to its value: copies start at 0 and assignment leaves both counts alone.
class VK_CMS_EXPORT VkCMSRefCountedItem
{
public:
    VkCMSRefCountedItem() : m_refCount(0) {}
    VkCMSRefCountedItem(const VkCMSRefCountedItem&) : m_refCount(0) {}
    VkCMSRefCountedItem& operator=(const VkCMSRefCountedItem&) { return *this; }
    virtual ~VkCMSRefCountedItem();

    void ref() { m_refCount.ref(); }
    // The last release deletes the object through its virtual destructor.
    void unref()
    {
        if (!m_refCount.deref())
            delete this;
    }
    int getRefCount() const { return m_refCount.loadAcquire(); }
    bool isUnique() const { return getRefCount() == 1; }
    bool isShared() const { return getRefCount() != 1; }

private:
    QAtomicInt m_refCount;
};

// Holds one reference on a reference-counted object (or nothing).
template <class T>
class VkCMSSharedPointer
{
public:
    VkCMSSharedPointer() : m_ptr(nullptr) {}
    VkCMSSharedPointer(T* ptr) : m_ptr(ptr) { acquire(); }
    VkCMSSharedPointer(const VkCMSSharedPointer& other) : m_ptr(other.m_ptr) { acquire(); }
    ~VkCMSSharedPointer() { release(); }

    VkCMSSharedPointer& operator=(const VkCMSSharedPointer& other) { return operator=(other.m_ptr); }
    // The new target is referenced before the old one is released, so assigning a row
    // that only the old target keeps alive does not free it on the way.
    VkCMSSharedPointer& operator=(T* ptr)
    {
        if (ptr == m_ptr)
            return *this;
        T* old = m_ptr;
        m_ptr = ptr;
        acquire();
        if (old)
            old->unref();
        return *this;
    }

    T* operator->() const { return m_ptr; }
    T* data() const { return m_ptr; }
    bool isNull() const { return m_ptr == nullptr; }

private:
    void acquire()
    {
        if (m_ptr)
            m_ptr->ref();
    }
    void release()
    {
        if (m_ptr)
            m_ptr->unref();
    }

    T* m_ptr;
};

// The pointer holds nothing but the address of a counted object, never its own, so Qt may
// move it with memcpy: a row list then keeps each pointer in its own array slot instead of
// allocating a node per row.
template <class T>
Q_DECLARE_TYPEINFO_BODY(VkCMSSharedPointer<T>, Q_MOVABLE_TYPE);

#endif // VKCMSREFCOUNTEDITEM_H
