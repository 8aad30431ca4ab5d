#ifndef VKTABLEFIELD_H
#define VKTABLEFIELD_H

#include "vkcmsexport.h"
#include "vkdbobjectbase.h"
#include "vkdbvalueconversions.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <pqxx/field>

#include <atomic>

// Column descriptor: lets the database define, bind and read a column without knowing
// its type. A column registers itself with its record when constructed, so declaration
// order is column order, bind order and result order.
struct VK_CMS_EXPORT VkTableField
{
    // Bits that are combined with |; a link column uses 1 | 2 = 3, nullable and indexed.
    enum ColumnFlags {
        FieldNullable = 1,
        FieldIndexed = 2,
        FieldUnique = 4,
        FieldLongText = 16
    };
    // Consecutive codes, not bits: 3 is Restrict, not SetNull together with Cascade.
    enum OnDeleteRule {
        OnDeleteSetNull = 1,
        OnDeleteCascade = 2,
        OnDeleteRestrict = 3,
        OnDeleteSetDefault = 4
    };

    explicit VkTableField(IVkFieldHolder* holder);
    virtual ~VkTableField();

    virtual QString columnDefinition() const = 0;
    // Adds exactly one parameter whatever the value, NULL included, so parameter positions stay in
    // step with the columns. missingLinkAsZero matters only to link columns; value columns ignore
    // it.
    virtual VkDBParameters& bindValue(VkDBParameters& params, bool missingLinkAsZero) const = 0;
    // NULL is handled by kind: a value column keeps what it holds, a link column drops its link.
    virtual void readValue(const pqxx::field& field) = 0;
    // Binds a value given from outside, converted to this column's type, without touching the
    // value the column holds.
    virtual VkDBParameters& bindVariant(VkDBParameters& params, const QVariant& value) const = 0;
    virtual QString columnName() const = 0;
    virtual QString linkName() const = 0;
    virtual bool isComputed() const = 0;
    virtual bool isObjectLink() const = 0;
    virtual QString linkedTableName() const = 0;
    // Null for value and id-link columns, and for an object link that holds no row.
    virtual VkDBObjectBasePtr linkedObject() const = 0;
    // Answers false and changes nothing for a null row or a row of another table, so a link cannot
    // be cleared this way. Value columns refuse every row.
    virtual bool setLinkedObject(VkDBObjectBase* row) = 0;
    virtual QVariant toVariant() const = 0;
    virtual int columnFlags() const = 0;
    virtual QString sqlTypeName() const = 0;
    virtual bool isIdLink() const = 0;
    // Replaces the linked id by its entry in the map. An id that is not in the map clears the
    // link, while a null map leaves it as it is.
    virtual void remapLink(const QHash<qint64, qint64>* oldToNew) = 0;
    // The table code of the target class, or -1 for a column that is no link.
    virtual int linkedTableType() const = 0;

    // Registration happens in the constructor that takes the holder; a copy would bypass it and be
    // a column its record does not know.
    VkTableField(const VkTableField&) = delete;
    VkTableField& operator=(const VkTableField&) = delete;
};

// SQL type names; the argument matters only for strings (1: case-insensitive text).
VK_CMS_EXPORT QString sqlTypeBoolean(int kind);
VK_CMS_EXPORT QString sqlTypeSmallint(int kind);
VK_CMS_EXPORT QString sqlTypeInteger(int kind);
VK_CMS_EXPORT QString sqlTypeBigint(int kind);
VK_CMS_EXPORT QString sqlTypeString(int kind);
VK_CMS_EXPORT QString sqlTypeUuid(int kind);
VK_CMS_EXPORT QString sqlTypeTimestamptz(int kind);

// The CREATE TABLE line of a value column; empty for a computed column.
VK_CMS_EXPORT QString formatColumnDefinition(QString type, const QString& name, int flags,
                                             const QVariant& defaultValue,
                                             const QString& lookupExpression);
VK_CMS_EXPORT QString formatLinkColumnDefinition(QString type, const QString& name,
                                                 const QString& targetTable,
                                                 const QString& targetRowIdName,
                                                 int onDeleteCode, short flags);
VK_CMS_EXPORT QString onDeleteClause(int code);
// The lookup expression of columns that do not define one. It has to be empty, because any other
// text makes isComputed answer true.
VK_CMS_EXPORT QString noLookupExpression();
// Association key of a link row: first id's low 32 bits above the second's.
VK_CMS_EXPORT QVariant assocLookUpKey(int first, int second);

// ---------------------------------------------------------------------------------
// Column kinds. Every column is a struct nested in its table class, named after the
// column, produced by one of the macros at the end of this header. For example
//
//     VK_VALUE_COLUMN(fldKeyword, VkCiTextColumn, 2);
//
// expands to
//
//     struct fldKeyword : VkValueColumn<fldKeyword, VkCiTextColumn> {
//         explicit fldKeyword(IVkFieldHolder* holder) : VkValueColumn(holder) {}
//         static const QString& staticColumnName() { static const QString n("fldKeyword"); return n; }
//         static int staticFlags() { return 2; }
//     };
// ---------------------------------------------------------------------------------

// What a value column's SQL type means in memory.
struct VkCiTextColumn
{
    typedef QString Value;
    static QString sqlType() { return sqlTypeString(1); }
    // A null string, which is still sent as empty text and not as NULL.
    static Value initial() { return QString(); }
};
struct VkTextColumn
{
    typedef QString Value;
    static QString sqlType() { return sqlTypeString(0); }
    static Value initial() { return QString(); }
};
struct VkBooleanColumn
{
    typedef bool Value;
    static QString sqlType() { return sqlTypeBoolean(0); }
    static Value initial() { return false; }
};
struct VkIntegerColumn
{
    typedef int Value;
    static QString sqlType() { return sqlTypeInteger(0); }
    static Value initial() { return 0; }
};
struct VkSmallintColumn
{
    // Only 8 bits in memory although the server column is a smallint, so values must stay within
    // -128 to 127.
    typedef qint8 Value;
    static QString sqlType() { return sqlTypeSmallint(0); }
    static Value initial() { return 0; }
};
struct VkBigintColumn
{
    typedef qint64 Value;
    static QString sqlType() { return sqlTypeBigint(0); }
    static Value initial() { return 0; }
};
struct VkUuidColumn
{
    typedef QUuid Value;
    static QString sqlType() { return sqlTypeUuid(0); }
    // The null UUID, which the string traits report as null: a UUID column that was never set is
    // bound as SQL NULL.
    static Value initial() { return QUuid(); }
};
struct VkTimestampColumn
{
    typedef QDateTime Value;
    static QString sqlType() { return sqlTypeTimestamptz(0); }
    // Made once: a local time is worked out through the time-zone rules, some microseconds
    // that every new row, and every empty row a link holds, would pay again.
    static Value initial()
    {
        static const QDateTime oneSecondPastTheEpoch = QDateTime::fromSecsSinceEpoch(1);
        return oneSecondPastTheEpoch;
    }
};

namespace VkColumnDetail
{
inline QVariant toVariant(const QString& value) { return value; }
inline QVariant toVariant(bool value) { return value; }
inline QVariant toVariant(int value) { return value; }
// Widened so that the variant holds an ordinary int; the matching fromVariant narrows it again.
inline QVariant toVariant(qint8 value) { return int(value); }
inline QVariant toVariant(qint64 value) { return QVariant(qlonglong(value)); }
// A UUID travels in a variant as its braced text.
inline QVariant toVariant(const QUuid& value) { return value.toString(); }
inline QVariant toVariant(const QDateTime& value) { return value; }

// None of these conversions reports failure. An unset variant gives empty text, false, 0, a null
// UUID or an invalid timestamp, and the target is overwritten in each case.
inline void fromVariant(const QVariant& v, QString& out) { out = v.toString(); }
inline void fromVariant(const QVariant& v, bool& out) { out = v.toBool(); }
inline void fromVariant(const QVariant& v, int& out) { out = v.toInt(); }
// Keeps the low 8 bits only: 200 becomes -56.
inline void fromVariant(const QVariant& v, qint8& out) { out = qint8(v.toInt()); }
inline void fromVariant(const QVariant& v, qint64& out) { out = v.toLongLong(); }
// Reads the text form that toVariant produces. Malformed text gives the null UUID, which is then
// bound as SQL NULL.
inline void fromVariant(const QVariant& v, QUuid& out) { out = QUuid(v.toString()); }
inline void fromVariant(const QVariant& v, QDateTime& out) { out = v.toDateTime(); }

// The Qt meta-type id of "<class>Ptr" for a link target class, registered on first use.
template <class Target>
int sharedPointerMetaTypeId()
{
    static const int id = [] {
        // The registered name is built from what a temporary row answers as its class name, not
        // from the C++ type name.
        const QByteArray name = Target().className().toLatin1() + "Ptr";
        return qRegisterMetaType<VkCMSSharedPointer<Target>>(name.constData());
    }();
    return id;
}

// Asked once per target class of a temporary row of that class.
template <class Target>
QString linkedTableNameOf()
{
    static const QString name = Target().getTableName();
    return name;
}

// isTargetRow compares this code with the type() of a row, so for a target class tableID() and
// type() must agree, or its own rows would be refused as links.
template <class Target>
int linkedTableTypeOf()
{
    static const int code = Target().tableID();
    return code;
}

// Not cached, unlike the table name and the type code: each call builds a temporary row.
template <class Target>
QString linkedRowIdNameOf()
{
    return Target().getRowIDName();
}

// A link value in a variant: a row of the target class or any row, else an id.
template <class Target>
bool linkIdFromVariant(const QVariant& value, qint64& id, bool& isNullRow)
{
    // Lets the caller tell a null row pointer from a value that is not a usable id; the function
    // answers false for both.
    isNullRow = false;
    const VkDBObjectBase* row = nullptr;
    // constData() is untyped, so each cast is valid only behind the exact meta-type comparison
    // before it. Both pointer kinds must be tested before the variant is tried as a number.
    if (value.userType() == sharedPointerMetaTypeId<Target>()) {
        row = static_cast<const VkCMSSharedPointer<Target>*>(value.constData())->data();
        isNullRow = !row;
    } else if (value.userType() == vkDBObjectBasePtrMetaTypeId()) {
        row = static_cast<const VkDBObjectBasePtr*>(value.constData())->data();
        isNullRow = !row;
    } else {
        // Numbers and numeric text both work: "7" gives id 7. An unset variant or other text
        // leaves ok false.
        bool ok = false;
        id = value.toLongLong(&ok);
        return ok;
    }
    // Any non-null row counts as a link value, even one whose row id is still 0. A generic row
    // pointer is not checked against the target class.
    if (row)
        id = row->getRowID();
    return row != nullptr;
}

// Replaces the first three characters of the column name, whatever they are, by "lnkFld" and the
// owner class: owner VkKeyword with column fldParent gives lnkFldVkKeywordParent. The owner part
// keeps equal column names of different classes apart.
inline QString linkNameFor(const char* ownerClass, const QString& columnName)
{
    return QStringLiteral("lnkFld") + QLatin1String(ownerClass) + columnName.mid(3);
}

// A row of the target class that carries only a row id; its owner fetches it when needed.
template <class Target>
Target* stubRow(qint64 rowID)
{
    // Returned as a bare pointer without an owner; the link columns assign it at once to their
    // shared pointer, which then keeps it alive.
    Target* stub = new Target();
    stub->setRowID(rowID);
    return stub;
}
} // namespace VkColumnDetail

// What an object link holds: its target row, with one reference, or none. A link read from
// a result holds only the target's id until its row is asked for, and then makes the empty
// row of the target class that carries the id (once, also when threads ask at the same
// time): a select reads many rows whose links' rows nobody asks for, and making them was
// most of what reading a row cost.
template <class Target>
class VkLinkedRow
{
public:
    VkLinkedRow() = default;
    VkLinkedRow(const VkLinkedRow&) = delete;
    VkLinkedRow& operator=(const VkLinkedRow&) = delete;
    ~VkLinkedRow() { release(m_row.load(std::memory_order_acquire)); }

    // Holds the row (none for null), referenced before the old one is released.
    VkLinkedRow& operator=(Target* row)
    {
        if (row)
            row->ref();
        m_pending = false;
        release(m_row.exchange(row, std::memory_order_acq_rel));
        return *this;
    }
    VkLinkedRow& operator=(const VkCMSSharedPointer<Target>& row) { return operator=(row.data()); }

    // Holds the target's id alone, releasing any row held. A link being written has no
    // reader beside it, so a link that holds no row (every new row's) needs no exchange.
    void holdID(qint64 rowID)
    {
        if (m_row.load(std::memory_order_acquire))
            release(m_row.exchange(nullptr, std::memory_order_acq_rel));
        m_pendingID = rowID;
        m_pending = true;
    }

    Target* data() const
    {
        Target* row = m_row.load(std::memory_order_acquire);
        if (row || !m_pending)
            return row;
        Target* made = VkColumnDetail::stubRow<Target>(m_pendingID);
        made->ref();
        if (m_row.compare_exchange_strong(row, made, std::memory_order_acq_rel, std::memory_order_acquire))
            return made;
        made->unref();
        return row;
    }
    Target* operator->() const { return data(); }
    bool isNull() const { return !m_pending && !m_row.load(std::memory_order_acquire); }
    // The target's row id without making its row; 0 for none.
    qint64 rowID() const
    {
        const Target* row = m_row.load(std::memory_order_acquire);
        if (row)
            return row->getRowID();
        return m_pending ? m_pendingID : 0;
    }

private:
    static void release(Target* row)
    {
        if (row)
            row->unref();
    }

    // Written only by the assignments; data() only ever sets a null row.
    mutable std::atomic<Target*> m_row{nullptr};
    qint64 m_pendingID = 0;
    bool m_pending = false;
};

// A value column; also a computed lookup column when its expression is not empty.
// Column supplies staticColumnName(), staticFlags() and may hide staticDefaultValue()
// and staticLookupExpression().
template <class Column, class Type>
struct VkValueColumn : public VkTableField
{
    typedef typename Type::Value Value;

    explicit VkValueColumn(IVkFieldHolder* holder) : VkTableField(holder), value(Type::initial()) {}

    // Static functions are hidden, not overridden. The members below call them through Column::,
    // so a definition in the column struct wins at compile time; an unqualified call here would
    // get these fallbacks.
    static QVariant staticDefaultValue() { return QVariant(); }
    static QString staticLookupExpression() { return noLookupExpression(); }

    QString columnDefinition() const override
    {
        return formatColumnDefinition(Type::sqlType(), Column::staticColumnName(), Column::staticFlags(),
                                      Column::staticDefaultValue(), Column::staticLookupExpression());
    }
    VkDBParameters& bindValue(VkDBParameters& params, bool) const override { return params.bind(value); }
    void readValue(const pqxx::field& field) override
    {
        // NULL is skipped, so a fresh row keeps Type::initial() and a row that is read again keeps
        // its earlier value. The conversion of other fields goes through the string traits of
        // Value.
        if (!field.is_null())
            field.to(value);
    }
    VkDBParameters& bindVariant(VkDBParameters& params, const QVariant& variant) const override
    {
        // A local of the column's own type makes the parameter text the same as bindValue would
        // send for an equal value.
        Value converted = Type::initial();
        VkColumnDetail::fromVariant(variant, converted);
        return params.bind(converted);
    }
    QString columnName() const override { return Column::staticColumnName(); }
    QString linkName() const override { return QString(); }
    // The expression alone decides this; there is no separate flag for computed columns.
    bool isComputed() const override { return !Column::staticLookupExpression().isEmpty(); }
    bool isObjectLink() const override { return false; }
    QString linkedTableName() const override { return QString(); }
    VkDBObjectBasePtr linkedObject() const override { return VkDBObjectBasePtr(); }
    bool setLinkedObject(VkDBObjectBase*) override { return false; }
    QVariant toVariant() const override { return VkColumnDetail::toVariant(value); }
    int columnFlags() const override { return Column::staticFlags(); }
    QString sqlTypeName() const override { return Type::sqlType(); }
    bool isIdLink() const override { return false; }
    void remapLink(const QHash<qint64, qint64>*) override {}
    int linkedTableType() const override { return -1; }

    Value value;
};

// Shared behaviour of both link kinds: bigint, nullable and indexed, named "lnkFld...".
template <class Column, class Target>
struct VkLinkColumnBase : public VkTableField
{
    explicit VkLinkColumnBase(IVkFieldHolder* holder) : VkTableField(holder) {}

    QString columnDefinition() const override
    {
        // The flags are fixed rather than taken from the column, since OnDeleteSetNull can only
        // work on a nullable column.
        return formatLinkColumnDefinition(sqlTypeBigint(0), Column::staticColumnName(),
                                          VkColumnDetail::linkedTableNameOf<Target>(),
                                          VkColumnDetail::linkedRowIdNameOf<Target>(),
                                          Column::staticOnDelete(), FieldNullable | FieldIndexed);
    }
    // Id 42 is bound as 42. Id 0 means no link and becomes NULL, or 0 when missingLinkAsZero is
    // set; the difference matters in comparisons, because in SQL NULL equals nothing, not even
    // NULL.
    VkDBParameters& bindValue(VkDBParameters& params, bool missingLinkAsZero) const override
    {
        const qint64 id = linkedID();
        if (id != 0)
            return params.bind(id);
        return missingLinkAsZero ? params.bind(qint64(0)) : params.bindNull();
    }
    VkDBParameters& bindVariant(VkDBParameters& params, const QVariant& variant) const override
    {
        qint64 id = 0;
        bool isNullRow = false;
        // A null row and an unusable value both end as NULL. An id of 0 that was given explicitly,
        // or comes from a row without id, is bound as 0 here, unlike in bindValue.
        if (VkColumnDetail::linkIdFromVariant<Target>(variant, id, isNullRow))
            return params.bind(id);
        return params.bindNull();
    }
    QString columnName() const override { return Column::staticColumnName(); }
    QString linkName() const override { return Column::staticLinkName(); }
    bool isComputed() const override { return false; }
    int columnFlags() const override { return FieldNullable | FieldIndexed; }
    QString sqlTypeName() const override { return sqlTypeBigint(0); }
    int linkedTableType() const override { return VkColumnDetail::linkedTableTypeOf<Target>(); }

protected:
    // Supplied by the two link kinds; 0 stands for no link.
    virtual qint64 linkedID() const = 0;
    // Guards the unchecked static_cast in setLinkedObject: a row is accepted only by its type
    // code, and null is refused.
    static bool isTargetRow(const VkDBObjectBase* row)
    {
        return row && row->type() == VkColumnDetail::linkedTableTypeOf<Target>();
    }
};

// Holds the target row itself, with one reference.
template <class Column, class Target>
struct VkObjectLinkColumn : public VkLinkColumnBase<Column, Target>
{
    explicit VkObjectLinkColumn(IVkFieldHolder* holder) : VkLinkColumnBase<Column, Target>(holder) {}

    void readValue(const pqxx::field& field) override
    {
        if (field.is_null()) {
            value = nullptr;
            return;
        }
        const qint64 id = field.as<qint64>();
        if (value.isNull() || value.rowID() != id)
            value.holdID(id);
    }
    bool isObjectLink() const override { return true; }
    bool isIdLink() const override { return false; }
    QString linkedTableName() const override { return VkColumnDetail::linkedTableNameOf<Target>(); }
    VkDBObjectBasePtr linkedObject() const override { return VkDBObjectBasePtr(value.data()); }
    bool setLinkedObject(VkDBObjectBase* row) override
    {
        if (!this->isTargetRow(row))
            return false;
        value = static_cast<Target*>(row);
        return true;
    }
    QVariant toVariant() const override
    {
        const VkCMSSharedPointer<Target> row(value.data());
        return QVariant(VkColumnDetail::sharedPointerMetaTypeId<Target>(), &row);
    }
    void remapLink(const QHash<qint64, qint64>* oldToNew) override
    {
        if (!oldToNew || value.isNull())
            return;
        const qint64 newID = oldToNew->value(value.rowID(), 0);
        if (newID == 0)
            value = nullptr;
        else if (value.rowID() != newID)
            value.holdID(newID);
    }

    VkLinkedRow<Target> value;

protected:
    qint64 linkedID() const override { return value.rowID(); }
};

// Holds only the target row's id; 0 means no link.
template <class Column, class Target>
struct VkIdLinkColumn : public VkLinkColumnBase<Column, Target>
{
    explicit VkIdLinkColumn(IVkFieldHolder* holder) : VkLinkColumnBase<Column, Target>(holder) {}

    // NULL becomes 0, so the earlier id never survives a read, in contrast to value columns.
    void readValue(const pqxx::field& field) override { value = field.is_null() ? 0 : field.as<qint64>(); }
    bool isObjectLink() const override { return false; }
    bool isIdLink() const override { return true; }
    // Empty on purpose: an id link is never found by its target table's name.
    QString linkedTableName() const override { return QString(); }
    VkDBObjectBasePtr linkedObject() const override { return VkDBObjectBasePtr(); }
    bool setLinkedObject(VkDBObjectBase* row) override
    {
        if (!this->isTargetRow(row))
            return false;
        // Copies the id at this moment and keeps no reference to the row. A row without id leaves
        // the column at 0, no link, although the answer is true; an id the row gets later is not
        // picked up.
        value = row->getRowID();
        return true;
    }
    QVariant toVariant() const override { return QVariant(qlonglong(value)); }
    void remapLink(const QHash<qint64, qint64>* oldToNew) override
    {
        // An id that is missing from the map turns into 0, which clears the link. A column without
        // link is skipped, so an entry for 0 could not create one.
        if (oldToNew && value != 0)
            value = oldToNew->value(value, 0);
    }

    qint64 value = 0;

protected:
    qint64 linkedID() const override { return value; }
};

// The struct name itself becomes the column name in SQL, so renaming a column struct changes the
// column the statements refer to. The text is built once and handed out by reference.
#define VK_COLUMN_NAME_STATIC(Name)                                                  \
    static const QString& staticColumnName()                                         \
    {                                                                                \
        static const QString name = QStringLiteral(#Name);                           \
        return name;                                                                 \
    }

// A value column of the given kind (VkCiTextColumn, VkBooleanColumn, ...) and flags.
#define VK_VALUE_COLUMN(Name, Type, Flags)                                           \
    struct Name : public VkValueColumn<Name, Type>                                   \
    {                                                                                \
        explicit Name(IVkFieldHolder* holder) : VkValueColumn(holder) {}             \
        VK_COLUMN_NAME_STATIC(Name)                                                  \
        static int staticFlags() { return Flags; }                                   \
    }

// A value column whose CREATE TABLE line carries DEFAULT with the given value.
#define VK_VALUE_COLUMN_DEFAULT(Name, Type, Flags, Default)                          \
    struct Name : public VkValueColumn<Name, Type>                                   \
    {                                                                                \
        explicit Name(IVkFieldHolder* holder) : VkValueColumn(holder) {}             \
        VK_COLUMN_NAME_STATIC(Name)                                                  \
        static int staticFlags() { return Flags; }                                   \
        static QVariant staticDefaultValue() { return QVariant(Default); }           \
    }

// A computed lookup column: in the model, never in the database.
#define VK_COMPUTED_COLUMN(Name, Type, Flags, Expression)                            \
    struct Name : public VkValueColumn<Name, Type>                                   \
    {                                                                                \
        explicit Name(IVkFieldHolder* holder) : VkValueColumn(holder) {}             \
        VK_COLUMN_NAME_STATIC(Name)                                                  \
        static int staticFlags() { return Flags; }                                   \
        static QString staticLookupExpression()                                      \
        {                                                                            \
            static const QString expression = QStringLiteral(Expression);            \
            return expression;                                                       \
        }                                                                            \
    }

// Owner is used only as text for the link name, so the compiler does not notice when it differs
// from the class that declares the column. OnDelete takes one of the OnDeleteRule codes.
#define VK_LINK_COLUMN_STATICS(Owner, Name, OnDelete)                                \
    VK_COLUMN_NAME_STATIC(Name)                                                      \
    static const QString& staticLinkName()                                           \
    {                                                                                \
        static const QString link = VkColumnDetail::linkNameFor(#Owner, staticColumnName()); \
        return link;                                                                 \
    }                                                                                \
    static int staticOnDelete() { return OnDelete; }

// A link holding the target row of class Target; Owner is the table class declaring it.
#define VK_OBJECT_LINK_COLUMN(Owner, Name, Target, OnDelete)                         \
    struct Name : public VkObjectLinkColumn<Name, Target>                            \
    {                                                                                \
        explicit Name(IVkFieldHolder* holder) : VkObjectLinkColumn(holder) {}        \
        VK_LINK_COLUMN_STATICS(Owner, Name, OnDelete)                                \
    }

// A link holding only the id of a row of class Target.
#define VK_ID_LINK_COLUMN(Owner, Name, Target, OnDelete)                             \
    struct Name : public VkIdLinkColumn<Name, Target>                                \
    {                                                                                \
        explicit Name(IVkFieldHolder* holder) : VkIdLinkColumn(holder) {}            \
        VK_LINK_COLUMN_STATICS(Owner, Name, OnDelete)                                \
    }

#endif // VKTABLEFIELD_H
