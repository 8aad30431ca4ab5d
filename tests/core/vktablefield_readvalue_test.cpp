/*
 * Reads literal values from a real PostgreSQL server into row columns and checks what the columns
 * hold afterwards: converted values, the effect of SQL NULL, and the row object a link column
 * gives for an id. The tests select constants, so they need a connection but no tables, and they
 * hand the result fields by position to readValue of the matching columns. Link columns are then
 * examined through linkedObject and the target's reference count, which shows who still holds a
 * row.
 */
#include "testrows.h"
#include "testserver.h"

#include <pqxx/nontransaction>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Columns read result fields exactly as the server sends them.
class TableFieldRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        SharedTestServer* server = SharedTestServer::instance();
        // A fatal failure here keeps the test body from running, so queryRow never dereferences an
        // empty connection.
        ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
        connection.reset(new TestConnection(server->adminUrl()));
    }

    // The statement must give at least one row, because row 0 is taken unchecked. The transaction
    // ends with the call, which frees the connection for another query; the result was fetched
    // whole, so its fields stay readable.
    pqxx::row queryRow(const char* sql)
    {
        pqxx::nontransaction work(*connection);
        result = work.exec(sql);
        return result[0];
    }

    std::unique_ptr<TestConnection> connection;
    pqxx::result result;
};

TEST_F(TableFieldRead, ServerValuesConvertToTheColumnTypes)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    const pqxx::row fields = queryRow(
        "SELECT 'Grüße'::text, true, -7::integer, 300::smallint, 9000000000::bigint,"
        " '0123456789abcdef0123456789abcdef'::uuid, '2012-03-04 05:06:07+02'::timestamptz, 42::bigint");
    d->title.readValue(fields[0]);
    d->flag.readValue(fields[1]);
    d->count.readValue(fields[2]);
    // 300 is 256 + 44, so 44 is left in eight bits; the read narrows the value and does not fail.
    d->small.readValue(fields[3]);
    // Nine billion needs more than 32 bits, so a read through a 32-bit integer would show up here.
    d->big.readValue(fields[4]);
    d->guid.readValue(fields[5]);
    d->stamp.readValue(fields[6]);
    d->targetID.readValue(fields[7]);

    EXPECT_EQ(d->title.value, QStringLiteral("Grüße"));
    EXPECT_TRUE(d->flag.value);
    EXPECT_EQ(d->count.value, -7);
    EXPECT_EQ(d->small.value, 44) << "an 8-bit column keeps the low 8 bits";
    EXPECT_EQ(d->big.value, 9000000000LL);
    EXPECT_EQ(d->guid.value, QUuid(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}")));
    // 05:06:07 at offset +02 is 03:06:07 UTC. Comparing in UTC keeps the session's time zone out
    // of the result.
    EXPECT_EQ(d->stamp.value.toUTC(), QDateTime(QDate(2012, 3, 4), QTime(3, 6, 7), Qt::UTC))
        << d->stamp.value.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(d->targetID.value, 42);
}

TEST_F(TableFieldRead, NullKeepsValuesClearsObjectLinksAndZeroesIdLinks)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    // Preset values that differ from an empty string and zero make "left alone" distinguishable
    // from "reset".
    d->title.value = QStringLiteral("kept");
    d->count.value = 5;
    VkCMSSharedPointer<VkDBTestTargetTable> target(new VkDBTestTargetTable);
    target->setRowID(3);
    d->target.setLinkedObject(target.data());
    d->targetID.value = 3;

    const pqxx::row fields = queryRow("SELECT NULL::text, NULL::integer, NULL::bigint, NULL::bigint");
    d->title.readValue(fields[0]);
    d->count.readValue(fields[1]);
    d->target.readValue(fields[2]);
    d->targetID.readValue(fields[3]);

    EXPECT_EQ(d->title.value, QStringLiteral("kept"));
    EXPECT_EQ(d->count.value, 5);
    EXPECT_TRUE(d->target.linkedObject().isNull());
    // The remaining reference is the local shared pointer.
    EXPECT_EQ(target->getRefCount(), 1) << "the cleared link released its target";
    EXPECT_EQ(d->targetID.value, 0);
}

TEST_F(TableFieldRead, ObjectLinkKeepsItsTargetForTheSameIdAndStubsAnother)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    VkCMSSharedPointer<VkDBTestTargetTable> target(new VkDBTestTargetTable);
    target->setRowID(3);
    target->setName(QStringLiteral("loaded"));
    d->target.setLinkedObject(target.data());

    const pqxx::row fields = queryRow("SELECT 3::bigint, 4::bigint");
    d->target.readValue(fields[0]);
    EXPECT_EQ(d->target.linkedObject().data(), target.data());
    d->target.readValue(fields[1]);
    VkDBObjectBasePtr stub = d->target.linkedObject();
    ASSERT_FALSE(stub.isNull());
    EXPECT_NE(stub.data(), target.data());
    EXPECT_EQ(stub->getRowID(), 4);
    EXPECT_EQ(tableCast<VkDBTestTargetTable>(stub)->getName(), QString()) << "a stub carries only its id";
}

// A read link holds the target's id and makes the target's row when it is asked for: one
// row, the same for every later ask and every thread asking at once, kept when the same id
// is read again.
TEST_F(TableFieldRead, AReadLinkMakesOneRowOfItsIdForEveryoneWhoAsks)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    const pqxx::row fields = queryRow("SELECT 4::bigint, 5::bigint");
    d->target.readValue(fields[0]);
    // The id is bound before anything calls linkedObject, so this sees the link while it has only
    // the id.
    VkDBParameters bound;
    d->target.bindValue(bound, false);
    ASSERT_EQ(bound.size(), 1);
    EXPECT_EQ(bound.values().front().text, "4") << "the id is written without the row";

    // The threads spin on this flag until all eight exist; otherwise the first could be done
    // before the last was started.
    std::atomic<bool> go{false};
    std::vector<VkDBObjectBasePtr> seen(8);
    std::vector<std::thread> askers;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own element of a vector sized beforehand, so no lock is needed, and join makes the
        // writes visible here.
        askers.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = d->target.linkedObject();
        });
    }
    go = true;
    for (std::thread& asker : askers)
        asker.join();
    const VkDBObjectBasePtr made = d->target.linkedObject();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getRowID(), 4);
    EXPECT_FALSE(made->getWasFetched()) << "an empty row carrying the id";
    for (const VkDBObjectBasePtr& asked : seen)
        EXPECT_EQ(asked.data(), made.data());
    // Drops the eight references the threads stored, so that the count below is exact.
    seen.clear();
    EXPECT_EQ(made->getRefCount(), 2) << "the link and this test hold it";

    d->target.readValue(fields[0]);
    EXPECT_EQ(d->target.linkedObject().data(), made.data()) << "the same id keeps the row";
    d->target.readValue(fields[1]);
    EXPECT_EQ(made->getRefCount(), 1) << "another id released it";
    EXPECT_EQ(d->target.linkedObject()->getRowID(), 5);
}
