/*
 * Reads the departments, posts and delegations of a user from the database and writes delegation
 * records; the widgets are left to the panel. Each reader runs one statement through
 * platform::DbReader and turns every row into a value. It returns nothing, with the reader's
 * error, when the rows could not all be read; readItems shares that loop for the three coded
 * lists. buildDepartmentTree turns the flat department list into nodes ordered for a tree widget.
 * saveDelegation and endDelegation wrap the two writers, round the dates they store and log each
 * outcome.
 */
#include "Delegation.h"

#include "Messages.h"
#include "platform/Database.h"
#include "platform/Log.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace delegation {

namespace {

// Each open department (终止日期 null) with the parent of its latest assignment. table1 finds the
// latest 起始日期 per department, and table2 keeps the assignments on that date, so two assignments on
// the same latest date give the department twice. buildDepartmentTree allows for that. The left
// join keeps a department with no assignment, its parent code then empty.
const QString kDepartmentQuery =
    u" select 职能部门new.职能部门编号,职能部门new.职能部门名称,table2.上级部门编号 from 职能部门new left join"
    " (select 上级部门new.职能部门编号,上级部门new.上级部门编号 from 上级部门new,"
    " (select 职能部门编号,max(起始日期) as 设置日期 from 上级部门new group by 职能部门编号) as table1"
    " where 上级部门new.职能部门编号 = table1.职能部门编号 and 上级部门new.起始日期 = table1.设置日期) as table2"
    " on 职能部门new.职能部门编号 = table2.职能部门编号 where 职能部门new.终止日期 is null"
    " order by 显示协调位置"_s;

// The joins shared by myDepartments and myPosts: the user's posts not yet left, with their post
// and department rows. Its one placeholder takes the 工号.
const QString kMyPostsFrom = u" From 岗位员工new "
                             " inner join 岗位信息new on 岗位员工new.岗位代号=岗位信息new.岗位代号"
                             " inner join 职能部门new on 职能部门new.职能部门编号=岗位信息new.职能部门代号"
                             " where 岗位员工new.离岗日期 is null and 岗位员工new.员工代号 = ?"_s;

// Every row is read before the reader's state is checked, so a failure part way discards the rows
// read so far and gives nothing, with the error.
template <typename Read>
std::optional<QList<CodedItem>> readItems(platform::DbReader rows, QString* error, Read read)
{
    QList<CodedItem> items;
    while (rows.next())
        items << read(rows);
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    return items;
}

// The given day at 00:00:00, whatever its time; lastSecond gives the same day at 23:59:59.
QDateTime firstSecond(const QDateTime& day)
{
    return QDateTime(day.date(), QTime(0, 0, 0));
}

QDateTime lastSecond(const QDateTime& day)
{
    return QDateTime(day.date(), QTime(23, 59, 59));
}

// Drops the milliseconds: 14:03:27.512 becomes 14:03:27 on the same day.
QDateTime toTheSecond(const QDateTime& value)
{
    const QTime time = value.time();
    return QDateTime(value.date(), QTime(time.hour(), time.minute(), time.second()));
}

} // namespace

const QStringList& delegationTypes()
{
    // This order is the order of the type combo's items.
    static const QStringList types{
        u"行政办公"_s,       u"报销单审批"_s,     u"预算调整审批"_s,   u"合同审批"_s,     u"工程立项审批"_s,
        u"物资请购单审批"_s, u"物品申领单审批"_s, u"预算计划审批"_s,   u"人事录用审批"_s, u"人事信息修改审批"_s,
        u"工资单审批"_s,     u"考勤表审批"_s,     u"奖金及补贴审批"_s, u"签报审批"_s,     u"投诉处理"_s,
    };
    return types;
}

QString departmentQuery()
{
    return kDepartmentQuery;
}

std::optional<QList<DepartmentEntry>> loadDepartments(const platform::Database& db, QString* error)
{
    QList<DepartmentEntry> departments;
    platform::DbReader rows = db.read(kDepartmentQuery);
    while (rows.next())
        departments.append({rows.text(u"职能部门编号"_s), rows.text(u"职能部门名称"_s), rows.text(u"上级部门编号"_s)});
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    return departments;
}

QList<DepartmentNode> buildDepartmentTree(const QList<DepartmentEntry>& departments)
{
    // Children by parent code, in list order; a department listed again (two latest parent assignments) is
    // kept with the first parent only.
    QHash<QString, QList<qsizetype>> children;
    QList<qsizetype> roots;
    QSet<QString> seen;
    for (qsizetype i = 0; i < departments.size(); ++i) {
        const DepartmentEntry& entry = departments.at(i);
        if (seen.contains(entry.Code))
            continue;
        seen.insert(entry.Code);
        // An empty parent code makes a root. An entry whose parent code names no listed department
        // stays only in children and is never reached from a root, and the same holds for a loop
        // of parents.
        if (entry.ParentCode.isEmpty())
            roots << i;
        else
            children[entry.ParentCode] << i;
    }

    QList<DepartmentNode> nodes;
    nodes.reserve(departments.size());
    // Depth first without recursion: a deep tree cannot exhaust the stack.
    struct Pending {
        qsizetype index;
        QString parentKey;
    };
    QList<Pending> stack;
    // Roots are pushed last first, so the first root is popped first; children are pushed the same
    // way and keep list order. Example: A (root), B under A, C (root) pushes C then A; A is popped
    // and pushes B, so the nodes come out A, B, C.
    for (auto it = roots.crbegin(); it != roots.crend(); ++it)
        stack.append({*it, QString()});
    while (!stack.isEmpty()) {
        const Pending next = stack.takeLast();
        const DepartmentEntry& entry = departments.at(next.index);
        // fillDepartmentTree links a node to its parent by this "$"-prefixed key.
        const QString key = u'$' + entry.Code;
        nodes.append({key, entry.Code + u' ' + entry.Name, next.parentKey, entry.Code});
        // Because of seen, each index is in at most one list, so every department is added at most
        // once and the loop ends.
        const QList<qsizetype> below = children.value(entry.Code);
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            stack.append({*it, key});
    }
    return nodes;
}

std::optional<QList<CodedItem>> myDepartments(const platform::Database& db, const QString& 工号, QString* error)
{
    // One item per current post, so a department where the user holds two posts is listed twice.
    return readItems(db.read(u"Select 职能部门new.职能部门编号,职能部门new.职能部门名称"_s + kMyPostsFrom, {工号}),
                     error, [](const platform::DbReader& row) -> CodedItem {
                         const QString code = row.text(u"职能部门编号"_s);
                         return {code, code + u' ' + row.text(u"职能部门名称"_s)};
                     });
}

std::optional<QList<CodedItem>> myPosts(const platform::Database& db, const QString& 工号,
                                        const QString& departmentCode, QString* error)
{
    // The extra condition extends kMyPostsFrom's WHERE, so the parameters go 工号 first, then the
    // department code, in placeholder order.
    return readItems(db.read(u"select 岗位员工new.岗位代号,岗位信息new.岗位名称"_s + kMyPostsFrom +
                                 u" AND 职能部门new.职能部门编号 = ?"_s,
                             {工号, departmentCode}),
                     error, [](const platform::DbReader& row) -> CodedItem {
                         const QString code = row.text(u"岗位代号"_s);
                         return {code, code + u' ' + row.text(u"岗位名称"_s)};
                     });
}

std::optional<QList<CodedItem>> delegatePosts(const platform::Database& db, const QString& departmentCode,
                                              QString* error)
{
    // A post whose holder the left join does not find shows "【】" after its name.
    return readItems(db.read(u"SELECT DISTINCT A.* ,员工档案.姓名 FROM 岗位信息new A INNER JOIN 职能部门new B"
                             " ON A.职能部门代号 = B.职能部门编号"
                             " Left Join 员工档案 On A.工号=员工档案.工号"
                             " WHERE B.职能部门编号 = ? AND A.终止日期 IS NULL ORDER BY A.岗位代号"_s,
                             {departmentCode}),
                     error, [](const platform::DbReader& row) -> CodedItem {
                         const QString code = row.text(u"岗位代号"_s);
                         return {code, code + u' ' + row.text(u"岗位名称"_s) + u"【"_s + row.text(u"姓名"_s) + u"】"_s};
                     });
}

QStringList DelegationRow::cells() const
{
    return {部门.text, 岗位.text,       listDate(委托日期), listDate(委托开始日期), listDate(委托结束日期),
            委托类型,  受委托部门.text, 受委托岗位.text};
}

QString listDate(const QDateTime& value)
{
    return listDate(value.date());
}

QString listDate(const QDate& day)
{
    // An invalid day, meaning a record without that date, gives an empty string.
    return day.isValid() ? day.toString(u"yyyy-MM-dd"_s) : QString();
}

std::optional<QList<DelegationRow>> loadDelegations(const platform::Database& db, const QString& 工号, QString* error)
{
    // Every delegation of the user, also when its departments or posts are gone: outer joins from the
    // delegation, the same rows as the nested form that SQL Server alone would accept.
    const platform::SqlDialect sql = db.dialect();
    // The quoted blank that the dialect's concatenation puts between code and name, as in "D01
    // 财务部".
    const QString blank = u"' '"_s;
    const QString query =
        u"SELECT 权限委托设置.ID, 权限委托设置.工号, 权限委托设置.委托日期, 权限委托设置.委托开始日期, "
        "权限委托设置.委托结束日期, 权限委托设置.委托类型, "_s +
        sql.concat({u"职能部门new_1.职能部门编号"_s, blank, u"职能部门new_1.职能部门名称"_s}) + u" AS 部门, "_s +
        sql.concat({u"职能部门new.职能部门编号"_s, blank, u"职能部门new.职能部门名称"_s}) + u" AS 受委托部门, "_s +
        sql.concat({u"岗位信息new_1.岗位代号"_s, blank, u"岗位信息new_1.岗位名称"_s}) + u" AS 岗位, "_s +
        sql.concat({u"岗位信息new.岗位代号"_s, blank, u"岗位信息new.岗位名称"_s}) +
        u" AS 受委托岗位, 员工档案.姓名, 职能部门new_1.职能部门编号 AS 部门代号, 岗位信息new_1.岗位代号 AS 岗位代号, "
        "职能部门new.职能部门编号 AS 受委托部门代号, 岗位信息new.岗位代号 AS 受委托岗位代号"
        " FROM 权限委托设置"
        " LEFT OUTER JOIN 岗位信息new ON 权限委托设置.受委托岗位 = 岗位信息new.岗位代号"
        " LEFT OUTER JOIN 员工档案 ON 岗位信息new.工号 = 员工档案.工号"
        " LEFT OUTER JOIN 岗位信息new AS 岗位信息new_1 ON 岗位信息new_1.岗位代号 = 权限委托设置.岗位"
        " LEFT OUTER JOIN 职能部门new ON 职能部门new.职能部门编号 = 权限委托设置.受委托部门"
        " LEFT OUTER JOIN 职能部门new AS 职能部门new_1 ON 职能部门new_1.职能部门编号 = 权限委托设置.部门"
        " WHERE 权限委托设置.工号 = ?"_s;

    QList<DelegationRow> list;
    platform::DbReader rows = db.read(query, {工号});
    while (rows.next()) {
        DelegationRow row;
        // The codes of the rows the joins found: none for a department or post that is gone, as its text has none.
        row.部门 = {rows.text(u"部门代号"_s), rows.text(u"部门"_s)};
        row.岗位 = {rows.text(u"岗位代号"_s), rows.text(u"岗位"_s)};
        row.委托日期 = rows.date(u"委托日期"_s);
        row.委托开始日期 = rows.date(u"委托开始日期"_s);
        row.委托结束日期 = rows.date(u"委托结束日期"_s);
        row.委托类型 = rows.text(u"委托类型"_s);
        row.受委托部门 = {rows.text(u"受委托部门代号"_s), rows.text(u"受委托部门"_s)};
        // The holder's name is always wrapped, so a delegate post that is gone or has no holder
        // still shows "【】".
        row.受委托岗位 = {rows.text(u"受委托岗位代号"_s),
                          rows.text(u"受委托岗位"_s) + u"【"_s + rows.text(u"姓名"_s) + u"】"_s};
        // A row whose ID cannot be read as an integer gets 0.
        row.id = rows.integer(u"ID"_s).value_or(0);
        list << row;
    }
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    return list;
}

EditorCheck checkEditor(const EditorFields& fields)
{
    // A department or post counts as chosen only by its code. A text alone, as showInCombo may
    // leave for an empty code, fails the check.
    if (fields.部门.code.isEmpty())
        return {text::kNoDepartment, EditorField::Department};
    if (fields.岗位.code.isEmpty())
        return {text::kNoPost, EditorField::Post};
    // This compares full date-times, so on the same day a start time later than the end time also
    // fails.
    if (fields.开始日期 > fields.结束日期)
        return {text::kEndBeforeStart, EditorField::StartDate};
    if (fields.委托类型.isEmpty())
        return {text::kNoType, EditorField::Type};
    // The focus is None here, so the panel moves it nowhere.
    if (fields.受委托部门.code.isEmpty())
        return {text::kNoDelegateDepartment, EditorField::None};
    if (fields.受委托岗位.code.isEmpty())
        return {text::kNoDelegatePost, EditorField::DelegatePost};
    return {};
}

static WriteResult writeDelegation(platform::Database& db, const QString& 工号, const EditorFields& fields,
                                   std::optional<qint64> id, SavedDelegation* saved, QString* error)
{
    // The id stays 0 until the insert or update gives it. The start is moved to its day's first
    // second and the end to its last, so an end on the start's day still spans that whole day.
    SavedDelegation record{0, toTheSecond(fields.委托日期), firstSecond(fields.开始日期), lastSecond(fields.结束日期),
                           fields.委托类型};
    // Their order matches the column lists of both statements below; the update appends the ID for
    // its WHERE.
    const QVariantList values{工号,
                              fields.部门.code,
                              fields.岗位.code,
                              record.委托日期,
                              record.委托开始日期,
                              record.委托结束日期,
                              fields.委托类型,
                              fields.受委托部门.code,
                              fields.受委托岗位.code};
    if (!id) {
        const std::optional<qint64> newId =
            db.insert(u"INSERT INTO 权限委托设置 (工号, 部门, 岗位, 委托日期, 委托开始日期, 委托结束日期, 委托类型, "
                      "受委托部门, 受委托岗位) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                      values, error);
        if (!newId)
            return WriteResult::Failed;
        record.id = *newId;
    } else {
        int rows = 0;
        if (!db.execute(u"UPDATE 权限委托设置 SET 工号 = ?, 部门 = ?, 岗位 = ?, 委托日期 = ?, 委托开始日期 = ?, "
                        "委托结束日期 = ?, 委托类型 = ?, 受委托部门 = ?, 受委托岗位 = ? WHERE ID = ?"_s,
                        QVariantList(values) << *id, error, &rows))
            return WriteResult::Failed;
        // No row matched the ID, so the record was deleted after the list was read.
        if (rows == 0)
            return WriteResult::Missing;
        record.id = *id;
    }
    // saved is filled only on Written; after Missing or Failed it holds whatever the caller put
    // there.
    if (saved)
        *saved = record;
    return WriteResult::Written;
}

static WriteResult writeDelegationEnd(platform::Database& db, qint64 id, const QDateTime& now, QDateTime* stored,
                                      QString* error)
{
    // The end is stored without milliseconds, and the same value is handed back through stored, so
    // the list shows exactly what was written.
    const QDateTime end = toTheSecond(now);
    int rows = 0;
    if (!db.execute(u"UPDATE 权限委托设置 SET 委托结束日期 = ? WHERE ID = ?"_s, {end, id}, error, &rows))
        return WriteResult::Failed;
    if (rows == 0)
        return WriteResult::Missing;
    if (stored)
        *stored = end;
    return WriteResult::Written;
}

namespace {

const char* resultName(WriteResult result)
{
    switch (result) {
    case WriteResult::Written:
        return "written";
    case WriteResult::Missing:
        return "gone";
    case WriteResult::Failed:
        return "failed";
    }
    // Reached only for a value outside the three enumerators.
    return "failed";
}

void logWrite(WriteResult result, const QString& what)
{
    // Successful writes are logged as info, gone and failed ones as warnings.
    if (result == WriteResult::Written)
        qCInfo(lcDelegation).noquote() << what << resultName(result);
    else
        qCWarning(lcDelegation).noquote() << what << resultName(result);
}

} // namespace

WriteResult saveDelegation(platform::Database& db, const QString& 工号, const EditorFields& fields,
                           std::optional<qint64> id, SavedDelegation* saved, QString* error)
{
    const WriteResult result = writeDelegation(db, 工号, fields, id, saved, error);
    // The line is built after the write, e.g. "delegation 12 of E001 to D01 财务部 P01 经理: written".
    logWrite(result, (id ? u"delegation "_s + QString::number(*id) : u"new delegation"_s) + u" of "_s + 工号 +
                         u" to "_s + fields.受委托部门.text + u' ' + fields.受委托岗位.text + u':');
    return result;
}

WriteResult endDelegation(platform::Database& db, qint64 id, const QDateTime& now, QDateTime* stored, QString* error)
{
    const WriteResult result = writeDelegationEnd(db, id, now, stored, error);
    logWrite(result, u"end of delegation "_s + QString::number(id) + u':');
    return result;
}

} // namespace delegation
