#include "TestSupport.h"
#include "pending/Messages.h"
#include "pending/PendingWork.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Non-zero counters by Label6 element; every other counter must be 0.
using Counters = QMap<int, qint64>;

// The logged-in user holds P01 and P02; P03 is someone else's post.
const QStringList kMyPosts{u"P01"_s, u"P02"_s};

// Documents come from post S01 of department D1 unless a case says otherwise. P'Q holds a quote in its code.
const QString kOrganisation = u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D1', '行政办公室');\n"
                              "INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号) VALUES ('S01', '文秘', 'D1'),"
                              " ('P01', '财务部经理', 'D1'), ('P02', '会计', 'D1'), ('P03', '出纳', 'D1'),"
                              " ('P''Q', '质检员', 'D1');\n"_s;

// What a document is: a plain document (for review) unless flagged.
constexpr int kNotice = 1;
constexpr int kAnnouncement = 2;
constexpr int kApproval = 4;
constexpr int kUnsent = 8;
constexpr int kReview = 0;

// What has become of a routing entry.
constexpr int kWaiting = 0;
constexpr int kReplied = 1;
constexpr int kRead = 2;

QString quoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

QString document(int id, int flags, const QString& post = u"S01"_s, const QString& department = u"D1"_s)
{
    return u"INSERT INTO XZ文件记录 (UniqueID, 岗位, 部门, 是否通知, 是否公告, 审批文件, 发送日期) "
           "VALUES (%1, %2, %3, %4, %5, %6, %7);\n"_s.arg(id)
               .arg(quoted(post), quoted(department))
               .arg(flags & kNotice ? 1 : 0)
               .arg(flags & kAnnouncement ? 1 : 0)
               .arg(flags & kApproval ? 1 : 0)
               .arg(flags & kUnsent ? u"NULL"_s : u"'2024-03-01 09:00:00'"_s);
}

// Document id's entry for post at step (顺序).
QString entry(int id, const QString& post, int step, int state = kWaiting)
{
    return u"INSERT INTO XZ文件流转情况 (文件ID, 岗位, 顺序, 回复日期, 是否查阅) VALUES (%1, %2, %3, %4, %5);\n"_s
        .arg(id)
        .arg(quoted(post))
        .arg(step)
        .arg(state & kReplied ? u"'2024-03-02 10:00:00'"_s : u"NULL"_s)
        .arg(state & kRead ? 1 : 0);
}

QString expenseClaim(const QString& post, bool approved = false)
{
    return u"INSERT INTO 报销单审批 (岗位代号, 审批日期) VALUES (%1, %2);\n"_s.arg(
        quoted(post), approved ? u"'2024-03-05 11:00:00'"_s : u"NULL"_s);
}

QString budgetAdjustment(const QString& post, bool reviewed = false)
{
    return u"INSERT INTO 预算调整审批 (岗位代号, 审核日期) VALUES (%1, %2);\n"_s.arg(
        quoted(post), reviewed ? u"'2024-03-05 11:00:00'"_s : u"NULL"_s);
}

QString contract(const QString& number, bool finished = false)
{
    return u"INSERT INTO 合同信息 (合同编号, 流转结束日期) VALUES (%1, %2);\n"_s.arg(
        quoted(number), finished ? u"'2024-03-06 12:00:00'"_s : u"NULL"_s);
}

QString contractStep(const QString& number, const QString& post, bool signedOff = false)
{
    return u"INSERT INTO 合同流转信息表 (合同编号, 岗位编号, 日期) VALUES (%1, %2, %3);\n"_s.arg(
        quoted(number), quoted(post), signedOff ? u"'2024-03-06 12:00:00'"_s : u"NULL"_s);
}

// One item waiting for post in each of the seven counters; the approval document waits at step 3.
QString oneOfEach(const QString& post)
{
    return document(1, kNotice) + entry(1, post, 1) + document(2, kAnnouncement) + entry(2, post, 1) +
           document(3, kApproval) + entry(3, u"S01"_s, 2, kReplied | kRead) + entry(3, post, 3) + document(4, kReview) +
           entry(4, post, 1) + expenseClaim(post) + budgetAdjustment(post) + contract(u"H1"_s) +
           contractStep(u"H1"_s, post);
}

const Counters kEachOnce{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {8, 1}, {13, 1}};

QList<qint64> listOf(const pending::PendingCounts& counts)
{
    return QList<qint64>(counts.begin(), counts.end());
}

QList<qint64> listOf(const Counters& nonZero)
{
    QList<qint64> list(pending::kCounterCount, 0);
    for (auto it = nonZero.begin(); it != nonZero.end(); ++it)
        list[it.key()] = it.value();
    return list;
}

pending::PendingCounts filledWith(qint64 value)
{
    pending::PendingCounts counts;
    counts.fill(value);
    return counts;
}

} // namespace

class TestPending : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void nothingWaiting();
    void counts_data();
    void counts();
    void recountsEachTime();
    void failingQuery_data();
    void failingQuery();
    void noPosts();
    void manyPosts_data();
    void manyPosts();
    void postCodeWithQuote();

private:
    void insert(const QString& script);

    std::unique_ptr<testing::ProgramDir> m_dir;
    std::unique_ptr<platform::Database> m_db;
};

void TestPending::init()
{
    m_dir = std::make_unique<testing::ProgramDir>();
    m_dir->createDatabase();
    m_db = testing::openDatabase(*m_dir);
    insert(kOrganisation);
}

void TestPending::cleanup()
{
    m_db.reset();
    m_dir.reset();
}

void TestPending::insert(const QString& script)
{
    QString error;
    QVERIFY2(m_db->executeScript(script, &error), qPrintable(error));
}

void TestPending::nothingWaiting()
{
    pending::PendingCounts counts = filledWith(7);
    QString error;
    QVERIFY2(pending::刷新(*m_db, kMyPosts, &counts, &error), qPrintable(error));
    QCOMPARE(listOf(counts), listOf(Counters{}));
    for (const pending::PendingRow& row : pending::kPendingRows)
        QCOMPARE(pending::counterText(counts.at(size_t(row.counterIndex))), u"0 份"_s);
    QCOMPARE(pending::counterText(1234), u"1234 份"_s);
}

void TestPending::counts_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<Counters>("expected");
    const auto row = [](const char* name, const QString& rows, const Counters& expected) {
        QTest::newRow(name) << rows << expected;
    };

    // Notices and announcements count every unread entry of a sent document, whatever its step.
    row("notice", document(1, kNotice) + entry(1, u"P01"_s, 1), {{0, 1}});
    row("notice at step 3, step 2 not answered", document(1, kNotice) + entry(1, u"S01"_s, 2) + entry(1, u"P01"_s, 3),
        {{0, 1}});
    row("notice to both posts", document(1, kNotice) + entry(1, u"P01"_s, 1) + entry(1, u"P02"_s, 2), {{0, 2}});
    row("announcement", document(1, kAnnouncement) + entry(1, u"P02"_s, 1), {{1, 1}});
    row("notice and announcement at once", document(1, kNotice | kAnnouncement) + entry(1, u"P01"_s, 1),
        {{0, 1}, {1, 1}});
    row("notice flagged for approval", document(1, kNotice | kApproval) + entry(1, u"P01"_s, 1), {{0, 1}});
    row("read notice", document(1, kNotice) + entry(1, u"P01"_s, 1, kRead), {});
    row("read announcement", document(1, kAnnouncement) + entry(1, u"P02"_s, 1, kRead), {});
    row("unsent notice", document(1, kNotice | kUnsent) + entry(1, u"P01"_s, 1), {});
    row("unsent announcement", document(1, kAnnouncement | kUnsent) + entry(1, u"P01"_s, 1), {});

    // Approval documents (counter 2) and documents for review (counter 3) wait at step 1 at once, at a later step
    // once the step before it has a reply.
    row("approval at step 1", document(1, kApproval) + entry(1, u"P01"_s, 1), {{2, 1}});
    row("approval to both posts", document(1, kApproval) + entry(1, u"P01"_s, 1) + entry(1, u"P02"_s, 1), {{2, 2}});
    row("approval at step 2, step 1 answered",
        document(1, kApproval) + entry(1, u"S01"_s, 1, kReplied | kRead) + entry(1, u"P01"_s, 2), {{2, 1}});
    row("approval at step 3, step 2 not answered",
        document(1, kApproval) + entry(1, u"S01"_s, 1, kReplied | kRead) + entry(1, u"P03"_s, 2) +
            entry(1, u"P01"_s, 3),
        {});
    row("approval at step 3, step 2 answered",
        document(1, kApproval) + entry(1, u"P03"_s, 2, kReplied | kRead) + entry(1, u"P01"_s, 3), {{2, 1}});
    // The answered step must belong to the same document: here step 1 of document 1 matches the user's step 2 of
    // the notice, and step 2 of the notice the user's step 3 of document 1.
    row("approval at step 3, steps answered only across documents",
        document(1, kApproval) + entry(1, u"S01"_s, 1, kReplied | kRead) + entry(1, u"P03"_s, 2) +
            entry(1, u"P01"_s, 3) + document(2, kNotice) + entry(2, u"P02"_s, 2) +
            entry(2, u"P03"_s, 2, kReplied | kRead),
        {{0, 1}});
    row("approval at step 3, no step 2 at all", document(1, kApproval) + entry(1, u"P01"_s, 3), {});
    row("read approval entry",
        document(1, kApproval) + entry(1, u"P03"_s, 2, kReplied | kRead) + entry(1, u"P01"_s, 3, kRead), {});
    row("unsent approval document", document(1, kApproval | kUnsent) + entry(1, u"P01"_s, 1), {});
    row("review at step 1", document(1, kReview) + entry(1, u"P02"_s, 1), {{3, 1}});
    row("review at step 3, step 2 not answered", document(1, kReview) + entry(1, u"P03"_s, 2) + entry(1, u"P01"_s, 3),
        {});
    row("review at step 3, step 2 answered",
        document(1, kReview) + entry(1, u"P03"_s, 2, kReplied | kRead) + entry(1, u"P01"_s, 3), {{3, 1}});
    row("read review entry", document(1, kReview) + entry(1, u"P01"_s, 1, kRead), {});
    row("unsent review document", document(1, kReview | kUnsent) + entry(1, u"P01"_s, 1), {});
    // The answered step makes the document due for every entry of the user's: P02 at step 5 counts as well.
    row("review at steps 3 and 5, only step 2 answered",
        document(1, kReview) + entry(1, u"P03"_s, 2, kReplied | kRead) + entry(1, u"P01"_s, 3) + entry(1, u"P03"_s, 4) +
            entry(1, u"P02"_s, 5),
        {{3, 2}});
    // Only the steps of the user's own posts decide: P03's answered step 4 does not make P01's step 2 due.
    row("review at step 2 not due, another post's step 5 due",
        document(1, kReview) + entry(1, u"S01"_s, 1) + entry(1, u"P01"_s, 2) + entry(1, u"P04"_s, 4, kReplied | kRead) +
            entry(1, u"P03"_s, 5),
        {});

    // The document's own post and department must be known.
    row("notice from an unknown post", document(1, kNotice, u"S99"_s) + entry(1, u"P01"_s, 1), {});
    row("approval from an unknown department", document(1, kApproval, u"S01"_s, u"D9"_s) + entry(1, u"P01"_s, 1), {});
    row("review from an unknown post", document(1, kReview, u"S99"_s) + entry(1, u"P01"_s, 1), {});

    // Entries of other posts are someone else's work.
    row("notice to another post", document(1, kNotice) + entry(1, u"P03"_s, 1), {});
    row("announcement to another post", document(1, kAnnouncement) + entry(1, u"P03"_s, 1), {});
    row("approval to another post", document(1, kApproval) + entry(1, u"P03"_s, 1), {});
    row("review to another post, step 2 answered",
        document(1, kReview) + entry(1, u"P01"_s, 2, kReplied | kRead) + entry(1, u"P03"_s, 3), {});

    // Open approval steps: the date is null and the post is the user's.
    row("expense claims",
        expenseClaim(u"P01"_s) + expenseClaim(u"P02"_s) + expenseClaim(u"P01"_s, true) + expenseClaim(u"P03"_s),
        {{4, 2}});
    row("budget adjustments",
        budgetAdjustment(u"P02"_s) + budgetAdjustment(u"P02"_s) + budgetAdjustment(u"P01"_s, true) +
            budgetAdjustment(u"P03"_s),
        {{8, 2}});
    row("contracts",
        contract(u"H1"_s) + contractStep(u"H1"_s, u"P01"_s) + contractStep(u"H1"_s, u"P02"_s, true) +
            contractStep(u"H1"_s, u"P03"_s) + contract(u"H2"_s) + contractStep(u"H2"_s, u"P02"_s),
        {{13, 2}});
    row("finished contract", contract(u"H1"_s, true) + contractStep(u"H1"_s, u"P01"_s), {});
    row("contract step without its contract", contractStep(u"H9"_s, u"P01"_s), {});

    row("one of each", oneOfEach(u"P01"_s), kEachOnce);
    row("one of each for another post", oneOfEach(u"P03"_s), {});
}

void TestPending::counts()
{
    QFETCH(QString, rows);
    QFETCH(Counters, expected);
    insert(rows);

    pending::PendingCounts counts = filledWith(-1);
    QString error;
    QVERIFY2(pending::刷新(*m_db, kMyPosts, &counts, &error), qPrintable(error));
    QCOMPARE(listOf(counts), listOf(expected));
}

void TestPending::recountsEachTime()
{
    insert(document(1, kNotice) + entry(1, u"P01"_s, 1));
    pending::PendingCounts counts;
    QString error;
    QVERIFY2(pending::刷新(*m_db, kMyPosts, &counts, &error), qPrintable(error));
    QCOMPARE(listOf(counts), listOf(Counters{{0, 1}}));

    QVERIFY(m_db->execute(u"UPDATE XZ文件流转情况 SET 是否查阅 = 1"_s));
    insert(expenseClaim(u"P02"_s));
    QVERIFY2(pending::刷新(*m_db, kMyPosts, &counts, &error), qPrintable(error));
    QCOMPARE(listOf(counts), listOf(Counters{{4, 1}}));
}

void TestPending::failingQuery_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<Counters>("expected");
    // The statements run notices, announcements, approval, review, expense claims, contracts, budget adjustments.
    QTest::newRow("documents (the first)") << u"XZ文件记录"_s << Counters{};
    QTest::newRow("expense claims") << u"报销单审批"_s << Counters{{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    QTest::newRow("contracts") << u"合同信息"_s << Counters{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    QTest::newRow("budget adjustments (the last)")
        << u"预算调整审批"_s << Counters{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {13, 1}};
}

void TestPending::failingQuery()
{
    QFETCH(QString, table);
    QFETCH(Counters, expected);
    insert(oneOfEach(u"P01"_s));
    QVERIFY(m_db->execute(u"DROP TABLE "_s + table));

    pending::PendingCounts counts = filledWith(-1);
    QString error;
    QVERIFY(!pending::刷新(*m_db, kMyPosts, &counts, &error));
    QVERIFY2(error.contains(table, Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(listOf(counts), listOf(expected));
    // Without a place for the error the failure is still reported.
    QVERIFY(!pending::刷新(*m_db, kMyPosts, &counts));
}

void TestPending::noPosts()
{
    // A connection that was never opened: any statement would fail.
    platform::Database closed(u"tst_pending-never-opened"_s);
    pending::PendingCounts counts = filledWith(-1);
    QString error;
    QVERIFY2(pending::刷新(closed, QStringList{}, &counts, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(listOf(counts), listOf(Counters{}));
}

// The post codes are bound, one value each in every IN list: the one statement takes as many posts as it can bind,
// the seven one by one take more, and a list too long for them is refused before anything is sent.
void TestPending::manyPosts_data()
{
    QTest::addColumn<int>("posts");      // P01 and posts of nobody's work
    QTest::addColumn<int>("statements"); // sent
    QTest::addColumn<bool>("counted");

    QTest::newRow("one post") << 1 << 1 << true;
    QTest::newRow("as many as the one statement binds") << int(platform::kMaxBoundValues / 9) << 1 << true;
    QTest::newRow("one more: the seven one by one") << int(platform::kMaxBoundValues / 9 + 1) << 7 << true;
    QTest::newRow("the most a count takes") << int(pending::kMaxPostCodes) << 7 << true;
    QTest::newRow("one more: refused") << int(pending::kMaxPostCodes + 1) << 0 << false;
}

void TestPending::manyPosts()
{
    QFETCH(int, posts);
    QFETCH(int, statements);
    QFETCH(bool, counted);
    insert(oneOfEach(u"P01"_s) + expenseClaim(u"P03"_s));
    QStringList codes{u"P01"_s};
    for (int i = 1; i < posts; ++i)
        codes << u"X%1"_s.arg(i, 4, 10, QChar(u'0'));

    int sent = 0;
    m_db->setStatementObserver([&sent](const platform::StatementEvent& event) {
        if (!event.whileReading)
            ++sent;
    });
    pending::PendingCounts counts = filledWith(-1);
    QString error;
    QCOMPARE(pending::刷新(*m_db, codes, &counts, &error), counted);
    m_db->setStatementObserver({});
    QCOMPARE(sent, statements);
    if (counted) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(listOf(counts), listOf(kEachOnce));
    } else {
        QCOMPARE(error, pending::text::kTooManyPosts.arg(posts).arg(pending::kMaxPostCodes));
        QCOMPARE(listOf(counts), listOf(Counters{}));
    }
}

// A code holding a quote is bound as it stands: it finds its own entries, and neither splits nor breaks the list.
void TestPending::postCodeWithQuote()
{
    insert(oneOfEach(u"P'Q"_s) + document(9, kNotice) + entry(9, u"P"_s, 1) + entry(9, u"Q"_s, 1));
    pending::PendingCounts counts;
    QString error;
    QVERIFY2(pending::刷新(*m_db, QStringList{u"P01"_s, u"P'Q"_s}, &counts, &error), qPrintable(error));
    QCOMPARE(listOf(counts), listOf(kEachOnce));
}

QTEST_GUILESS_MAIN(TestPending)
#include "tst_pending.moc"
