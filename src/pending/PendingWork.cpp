#include "PendingWork.h"

#include "Messages.h"
#include "platform/Database.h"
#include "platform/Log.h"

using namespace Qt::StringLiterals;

namespace pending {

const std::array<PendingRow, kCounterCount> kPendingRows{{
    {26, u"  需阅读的通知", 0},
    {33, u"  需阅读的公告", 1},
    {34, u"  待审批的文件", 2},
    {35, u"  待审阅的文件", 3},
    {36, u"  待审批的报销单", 4},
    {37, u"  待审批的请购单", 5},
    {38, u"  待审批的申领单", 6},
    {41, u"  待审批的预算调整", 8},
    {40, u"  待审批的预算计划", 7},
    {42, u"  待审批的签报", 9},
    {46, u"  合同会签", 13},
    {45, u"  员工录用审批", 12},
    {44, u"  人事信息修改审批", 11},
    {43, u"  考勤表审批", 10},
    {47, u"  工资单审批", 14},
    {51, u"  奖金补贴单审批", 15},
}};

QString counterText(qint64 count)
{
    return QString::number(count) + u" 份"_s;
}

namespace {

// Statements are written as text and IN lists joined in order; each IN list brings its values along.
BoundStatement operator+(BoundStatement statement, const BoundStatement& more)
{
    statement.sql += more.sql;
    statement.values += more.values;
    return statement;
}

BoundStatement operator+(BoundStatement statement, const QString& text)
{
    statement.sql += text;
    return statement;
}

BoundStatement operator+(const QString& text, const BoundStatement& statement)
{
    return BoundStatement{text, {}} + statement;
}

} // namespace

QList<std::pair<int, BoundStatement>> pendingQueries(const QStringList& postCodes)
{
    // The IN list of the user's post codes: one placeholder and one bound value for each.
    const BoundStatement codes{platform::placeholders(postCodes.size()),
                               QVariantList(postCodes.cbegin(), postCodes.cend())};
    // Documents whose previous routing step, at one of the user's posts' steps, has been answered.
    const BoundStatement answeredBefore = u"SELECT XZ文件流转情况.文件ID"
                                          " FROM XZ文件流转情况 INNER JOIN"
                                          " (SELECT 文件ID, 顺序 - 1 AS 顺序"
                                          " From XZ文件流转情况"
                                          " WHERE (岗位 IN ("_s +
                                          codes +
                                          u")) AND (顺序-1>= 1)) A ON XZ文件流转情况.文件ID = A.文件ID And "
                                          "XZ文件流转情况.顺序 = A.顺序"
                                          " Where not (XZ文件流转情况.回复日期 Is Null)"_s;
    const BoundStatement documents =
        u"SELECT COUNT(XZ文件记录.UniqueID) AS 数量"
        " FROM XZ文件记录 INNER JOIN XZ文件流转情况 ON XZ文件记录.UniqueID = XZ文件流转情况.文件ID"
        " Inner JOIN 岗位信息new ON XZ文件记录.岗位 = 岗位信息new.岗位代号"
        " Inner Join 职能部门new ON XZ文件记录.部门 = 职能部门new.职能部门编号"
        " WHERE (XZ文件流转情况.岗位 IN ("_s +
        codes;
    const auto routed = [&](const QString& kind) -> BoundStatement {
        return documents + u"))"_s + kind +
               u" AND (XZ文件流转情况.顺序<2 Or (XZ文件流转情况.顺序>=2 AND  XZ文件流转情况.文件ID  IN("_s +
               answeredBefore + u")))"_s + u" AND 发送日期 is not null And XZ文件流转情况.是否查阅=0"_s;
    };

    return {
        {0, documents + u")) AND"_s +
                u" (XZ文件记录.是否通知 = 1) AND Not 发送日期 Is Null and XZ文件流转情况.是否查阅=0"_s},
        {1, documents + u")) AND"_s +
                u" (XZ文件记录.是否公告 = 1) AND  Not 发送日期 Is Null And XZ文件流转情况.是否查阅=0"_s},
        {2, routed(u" AND (XZ文件记录.是否公告 = 0) AND (XZ文件记录.是否通知 = 0) And XZ文件记录.审批文件 = 1 "_s)},
        {3, routed(u" AND (XZ文件记录.是否公告 = 0) AND (XZ文件记录.是否通知 = 0) And XZ文件记录.审批文件 = 0 "_s)},
        {4, u"SELECT COUNT(ID) AS 数量 From 报销单审批 WHERE (岗位代号 IN("_s + codes + u")) AND 审批日期 Is Null"_s},
        {13, u"SELECT COUNT(合同流转信息表.ID) AS 数量"
             " FROM 合同流转信息表  INNER JOIN 合同信息 ON 合同信息.合同编号 = 合同流转信息表.合同编号"
             " WHERE 岗位编号 IN ("_s +
                 codes + u") AND 日期 IS NULL AND 合同信息.流转结束日期 Is Null"_s},
        {8, u"SELECT COUNT(ID) AS 数量 From 预算调整审批 WHERE (岗位代号 IN("_s + codes + u")) AND 审核日期 Is Null"_s},
    };
}

BoundStatement pendingCountStatement(const QStringList& postCodes)
{
    BoundStatement together{u"SELECT "_s, {}};
    bool first = true;
    for (const auto& [counter, statement] : pendingQueries(postCodes)) {
        if (!std::exchange(first, false))
            together.sql += u", "_s;
        together = together + u"("_s + statement + u") AS 数量"_s + QString::number(counter);
    }
    return together;
}

bool 刷新(const platform::Database& db, const QStringList& postCodes, PendingCounts* counts, QString* error)
{
    counts->fill(0);
    // Without a post there is nothing to wait for, and an empty IN list is no statement.
    if (postCodes.isEmpty())
        return true;
    if (postCodes.size() > kMaxPostCodes) {
        if (error)
            *error = text::kTooManyPosts.arg(postCodes.size()).arg(kMaxPostCodes);
        qCWarning(lcPending) << "not counting the pending work of" << postCodes.size() << "posts: at most"
                             << kMaxPostCodes;
        return false;
    }
    const QList<std::pair<int, BoundStatement>> queries = pendingQueries(postCodes);
    // All counts in one round trip to the server, unless that statement would bind more values than it may.
    const BoundStatement together = pendingCountStatement(postCodes);
    if (together.values.size() <= platform::kMaxBoundValues) {
        platform::DbReader row = db.read(together.sql, together.values);
        if (row.next()) {
            for (const auto& [counter, statement] : queries)
                (*counts)[size_t(counter)] = row.integer(u"数量"_s + QString::number(counter)).value_or(0);
            return true;
        }
    }
    // One of them cannot be counted, or the posts are too many for one statement: each on its own, as far as they
    // go, to count what can be and to name the one that fails.
    for (const auto& [counter, statement] : queries) {
        platform::DbReader rows = db.read(statement.sql, statement.values);
        if (!rows.next()) {
            if (error)
                *error = rows.ok() ? u"统计没有返回结果"_s : rows.error();
            return false;
        }
        (*counts)[size_t(counter)] = rows.integer(u"数量"_s).value_or(0);
    }
    return true;
}

} // namespace pending
