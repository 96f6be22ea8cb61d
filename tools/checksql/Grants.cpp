#include "Grants.h"

#include "DemoDatabase.h"

#include <QHash>
#include <QSet>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace sqlcheck {

namespace {

// --- the words of a statement ---------------------------------------------------------------------------------------

struct Token {
    enum Kind { Word, Quoted, String, Number, Symbol };
    Kind kind = Symbol;
    QString text; // a quoted identifier without its quotes
    QString upper;

    bool isWord(QStringView word) const { return kind == Word && upper == word; }
    bool isSymbol(QChar c) const { return kind == Symbol && text.size() == 1 && text.front() == c; }
    bool isName() const { return kind == Word || kind == Quoted; }
};

bool wordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'@' || c == u'#';
}

// Splits into words, quoted identifiers ("…" and […]), string literals ('…', N'…'), numbers and single symbols;
// comments and blanks go.
QList<Token> tokenize(const QString& sql)
{
    QList<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    const auto closing = [&sql, n](qsizetype from, QChar end) {
        // The position after the closing character; a doubled one stands for itself.
        qsizetype j = from;
        while (j < n) {
            if (sql.at(j) == end) {
                if (j + 1 < n && sql.at(j + 1) == end) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(u"*/"_s, i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'' || ((c == u'N' || c == u'n') && i + 1 < n && sql.at(i + 1) == u'\'')) {
            const qsizetype start = c == u'\'' ? i + 1 : i + 2;
            const qsizetype end = closing(start, u'\'');
            tokens << Token{Token::String, sql.mid(start, end - start - 1).replace(u"''"_s, u"'"_s), {}};
            i = end;
        } else if (c == u'"' || c == u'[') {
            const QChar endChar = c == u'"' ? u'"' : u']';
            const qsizetype end = closing(i + 1, endChar);
            QString name = sql.mid(i + 1, end - i - 2);
            name.replace(QString(2, endChar), QString(endChar));
            tokens << Token{Token::Quoted, name, name.toUpper()};
            i = end;
        } else if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'.'))
                ++j;
            tokens << Token{Token::Number, sql.mid(i, j - i), {}};
            i = j;
        } else if (wordChar(c)) {
            qsizetype j = i;
            while (j < n && wordChar(sql.at(j)))
                ++j;
            const QString word = sql.mid(i, j - i);
            tokens << Token{Token::Word, word, word.toUpper()};
            i = j;
        } else {
            tokens << Token{Token::Symbol, QString(c), QString(c)};
            ++i;
        }
    }
    return tokens;
}

// Words that end a FROM list at its depth.
const QSet<QString> kEndOfFromList{u"WHERE"_s,     u"GROUP"_s, u"ORDER"_s,  u"HAVING"_s, u"UNION"_s,     u"EXCEPT"_s,
                                   u"INTERSECT"_s, u"LIMIT"_s, u"OFFSET"_s, u"FETCH"_s,  u"RETURNING"_s, u"OUTPUT"_s,
                                   u"WINDOW"_s,    u"FOR"_s,   u"SET"_s,    u"VALUES"_s, u"SELECT"_s};

// Words on the right of SET that read no column.
const QSet<QString> kNoColumn{u"NULL"_s,
                              u"DEFAULT"_s,
                              u"TRUE"_s,
                              u"FALSE"_s,
                              u"CURRENT_TIMESTAMP"_s,
                              u"CURRENT_DATE"_s,
                              u"CURRENT_TIME"_s,
                              u"LOCALTIME"_s,
                              u"LOCALTIMESTAMP"_s,
                              u"CURRENT_USER"_s,
                              u"SESSION_USER"_s,
                              u"AND"_s,
                              u"OR"_s,
                              u"NOT"_s,
                              u"IS"_s,
                              u"CASE"_s,
                              u"WHEN"_s,
                              u"THEN"_s,
                              u"ELSE"_s,
                              u"END"_s};

// The statements of a text, split at ";".
QList<QList<Token>> statementsOf(const QList<Token>& tokens)
{
    QList<QList<Token>> parts(1);
    for (const Token& token : tokens) {
        if (token.isSymbol(u';'))
            parts.append(QList<Token>{});
        else
            parts.last() << token;
    }
    parts.removeIf([](const QList<Token>& part) { return part.isEmpty(); });
    return parts;
}

// What one statement (no ";" in it) needs, added to uses; false with the reason when it cannot be read.
bool readStatement(const QList<Token>& t, QList<TableUse>& uses, QString* error)
{
    qsizetype first = 0;
    while (first < t.size() && t.at(first).isSymbol(u'('))
        ++first;
    if (first >= t.size() || t.at(first).kind != Token::Word) {
        *error = u"不是以关键字开头的语句"_s;
        return false;
    }
    const QString verb = t.at(first).upper;
    if (verb == u"SET"_s)
        return true; // a setting of the session (SET NOCOUNT ON): no table
    if (verb != u"SELECT"_s && verb != u"INSERT"_s && verb != u"UPDATE"_s && verb != u"DELETE"_s) {
        *error = u"不认得的语句种类 %1：只认得 SELECT、INSERT、UPDATE、DELETE 和 SET"_s.arg(t.at(first).text);
        return false;
    }
    const qsizetype n = t.size();

    // A table's name at position j (schema-qualified or not): its last part, and the position after it; none when
    // there is no name there, or it is a function (a "(" follows, but for the column list of an INSERT's table).
    const auto nameAt = [&t, n](qsizetype j, qsizetype* after,
                                bool columnsMayFollow = false) -> std::optional<QString> {
        if (j < n && (t.at(j).isWord(u"ONLY") || t.at(j).isWord(u"LATERAL")))
            ++j;
        if (j >= n || !t.at(j).isName())
            return std::nullopt;
        QString name = t.at(j).text;
        ++j;
        while (j + 1 < n && t.at(j).isSymbol(u'.') && t.at(j + 1).isName()) {
            name = t.at(j + 1).text;
            j += 2;
        }
        if (j < n && t.at(j).isSymbol(u'(') && !columnsMayFollow)
            return std::nullopt;
        if (after)
            *after = j;
        return name;
    };
    QList<TableUse> found;
    const auto use = [&found](const QString& table, unsigned privileges) -> TableUse& {
        found.append(TableUse{table, privileges, std::nullopt});
        return found.last();
    };

    // The table written, and where its name ends.
    std::optional<QString> target;
    qsizetype afterTarget = first + 1;
    if (verb == u"INSERT"_s) {
        const qsizetype at = first + 1 < n && t.at(first + 1).isWord(u"INTO") ? first + 2 : first + 1;
        target = nameAt(at, &afterTarget, true);
    } else if (verb == u"UPDATE"_s) {
        target = nameAt(first + 1, &afterTarget);
    } else if (verb == u"DELETE"_s) {
        const qsizetype at = first + 1 < n && t.at(first + 1).isWord(u"FROM") ? first + 2 : first + 1;
        target = nameAt(at, &afterTarget);
    }
    if (verb != u"SELECT"_s && !target) {
        *error = u"找不到 %1 写入的表"_s.arg(verb);
        return false;
    }
    if (target) {
        const unsigned privilege = verb == u"INSERT"_s ? kInsert : verb == u"UPDATE"_s ? kUpdate : kDelete;
        TableUse& written = use(*target, privilege);
        if (verb == u"INSERT"_s && afterTarget < n && t.at(afterTarget).isSymbol(u'(')) {
            QStringList columns;
            qsizetype j = afterTarget + 1;
            for (; j < n && !t.at(j).isSymbol(u')'); ++j) {
                if (t.at(j).isName())
                    columns << t.at(j).text;
            }
            written.insertColumns = columns;
        }
    }

    // The tables read: after FROM and JOIN, and after a comma of a FROM list, at any depth. A FROM counts where its
    // depth holds a SELECT (not EXTRACT(… FROM …) and the like), and at the top of an UPDATE or DELETE.
    int depth = 0;
    QList<int> fromLists;           // the depths of the FROM lists open
    QHash<int, bool> selectAtDepth; // whether a SELECT has come at the depth (since it opened)
    bool readsTarget = false;       // the statement reads the table it writes
    bool inSet = false;             // on the right of an UPDATE's SET, at the top
    bool afterEquals = false;       // … past the "=" of the item
    const auto readTableAt = [&](qsizetype j) {
        if (const std::optional<QString> name = nameAt(j, nullptr))
            use(*name, kSelect);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const Token& token = t.at(i);
        if (token.isSymbol(u'(')) {
            ++depth;
            selectAtDepth.remove(depth);
            continue;
        }
        if (token.isSymbol(u')')) {
            while (!fromLists.isEmpty() && fromLists.last() >= depth)
                fromLists.removeLast();
            --depth;
            continue;
        }
        if (token.isSymbol(u',')) {
            if (!fromLists.isEmpty() && fromLists.last() == depth)
                readTableAt(i + 1);
            if (inSet && depth == 0)
                afterEquals = false;
            continue;
        }
        if (inSet && depth == 0 && token.isSymbol(u'=') && !afterEquals) {
            afterEquals = true;
            continue;
        }
        if (token.kind != Token::Word && token.kind != Token::Quoted)
            continue;
        const QString& word = token.kind == Token::Word ? token.upper : QString();
        if (inSet && afterEquals && (token.kind == Token::Quoted || !kNoColumn.contains(word)) &&
            !(i + 1 < n && t.at(i + 1).isSymbol(u'(')) && !(depth == 0 && kEndOfFromList.contains(word)) &&
            word != u"FROM"_s && word != u"WHERE"_s)
            readsTarget = true; // a column (or something this cannot tell from one) read on the right of SET
        if (word == u"SELECT"_s)
            selectAtDepth[depth] = true;
        // The new row read back, or the rows to change or delete found by a condition (an INSERT's WHERE belongs to
        // the SELECT it takes its rows from).
        if (depth == 0 &&
            (word == u"RETURNING"_s || word == u"OUTPUT"_s || (word == u"WHERE"_s && verb != u"INSERT"_s)))
            readsTarget = true;
        if (depth == 0 && word == u"SET"_s && verb == u"UPDATE"_s) {
            inSet = true;
            afterEquals = false;
            continue;
        }
        if (depth == 0 && inSet &&
            (word == u"WHERE"_s || word == u"FROM"_s || word == u"RETURNING"_s || word == u"OUTPUT"_s))
            inSet = false;
        if (word == u"INTO"_s && verb == u"SELECT"_s) {
            *error = u"SELECT … INTO 会建表，不是启动程序该发的语句"_s;
            return false;
        }
        if (word == u"CONFLICT"_s) {
            *error = u"INSERT … ON CONFLICT 所需的权限没有推出来"_s;
            return false;
        }
        if (!fromLists.isEmpty() && fromLists.last() == depth && kEndOfFromList.contains(word))
            fromLists.removeLast();
        if (word == u"FROM"_s) {
            // DELETE FROM names the table written, already taken; IS [NOT] DISTINCT FROM compares.
            if (verb == u"DELETE"_s && i == first + 1)
                continue;
            if (i > 0 && t.at(i - 1).isWord(u"DISTINCT") && i > 1 &&
                (t.at(i - 2).isWord(u"IS") || t.at(i - 2).isWord(u"NOT")))
                continue;
            const bool clause =
                selectAtDepth.value(depth) || (depth == 0 && (verb == u"UPDATE"_s || verb == u"DELETE"_s));
            if (!clause)
                continue;
            while (!fromLists.isEmpty() && fromLists.last() >= depth)
                fromLists.removeLast();
            fromLists << depth;
            readTableAt(i + 1);
        } else if (word == u"JOIN"_s) {
            readTableAt(i + 1);
        }
    }
    if (target && readsTarget)
        use(*target, kSelect);
    uses << found;
    return true;
}

// A name folded as the server folds one written without quotes, for comparing: case does not count (PostgreSQL folds
// the Latin letters; SQL Server's usual collations ignore case).
QString folded(const QString& name)
{
    return name.toCaseFolded();
}

} // namespace

QString privilegeNames(unsigned privileges)
{
    QStringList names;
    if (privileges & kSelect)
        names << u"SELECT"_s;
    if (privileges & kInsert)
        names << u"INSERT"_s;
    if (privileges & kUpdate)
        names << u"UPDATE"_s;
    if (privileges & kDelete)
        names << u"DELETE"_s;
    return names.join(u", "_s);
}

std::optional<QList<TableUse>> statementNeeds(const QString& sql, QString* error)
{
    QList<TableUse> uses;
    QString why;
    for (const QList<Token>& statement : statementsOf(tokenize(sql))) {
        if (!readStatement(statement, uses, &why)) {
            if (error)
                *error = why;
            return std::nullopt;
        }
    }
    return uses;
}

QList<SchemaTable> schemaTables(const QString& script)
{
    QList<SchemaTable> tables;
    const QList<Token> t = tokenize(script);
    const qsizetype n = t.size();
    for (qsizetype i = 0; i + 3 < n; ++i) {
        if (!t.at(i).isWord(u"CREATE") || !t.at(i + 1).isWord(u"TABLE"))
            continue;
        qsizetype j = i + 2;
        if (j + 2 < n && t.at(j).isWord(u"IF") && t.at(j + 1).isWord(u"NOT") && t.at(j + 2).isWord(u"EXISTS"))
            j += 3;
        if (j >= n || !t.at(j).isName())
            continue;
        SchemaTable table{t.at(j).text, {}};
        ++j;
        while (j + 1 < n && t.at(j).isSymbol(u'.') && t.at(j + 1).isName()) {
            table.name = t.at(j + 1).text;
            j += 2;
        }
        if (j >= n || !t.at(j).isSymbol(u'('))
            continue;
        // The column definitions, split at the commas of the table's own parentheses.
        int depth = 0;
        QList<QList<Token>> elements(1);
        for (++j; j < n; ++j) {
            if (t.at(j).isSymbol(u'('))
                ++depth;
            if (t.at(j).isSymbol(u')') && depth-- == 0)
                break;
            if (depth == 0 && t.at(j).isSymbol(u','))
                elements.append(QList<Token>{});
            else
                elements.last() << t.at(j);
        }
        for (const QList<Token>& column : std::as_const(elements)) {
            if (column.size() < 2 || !column.at(0).isName())
                continue;
            static const QSet<QString> constraints{u"PRIMARY"_s, u"CONSTRAINT"_s, u"UNIQUE"_s,
                                                   u"FOREIGN"_s, u"CHECK"_s,      u"EXCLUDE"_s};
            if (column.at(0).kind == Token::Word && constraints.contains(column.at(0).upper))
                continue;
            const QString& name = column.at(0).text;
            static const QSet<QString> serials{u"SERIAL"_s,  u"BIGSERIAL"_s, u"SMALLSERIAL"_s,
                                               u"SERIAL2"_s, u"SERIAL4"_s,   u"SERIAL8"_s};
            if (column.at(1).kind == Token::Word && serials.contains(column.at(1).upper)) {
                table.sequenceColumns.append({name, serialSequenceName(table.name, name)});
                continue;
            }
            for (qsizetype k = 2; k + 2 < column.size(); ++k) {
                if (column.at(k).isWord(u"NEXTVAL") && column.at(k + 1).isSymbol(u'(') &&
                    column.at(k + 2).kind == Token::String) {
                    table.sequenceColumns.append({name, column.at(k + 2).text});
                    break;
                }
            }
        }
        tables << table;
        i = j;
    }
    return tables;
}

QString serialSequenceName(const QString& table, const QString& column)
{
    // PostgreSQL folds the Latin letters of a name written without quotes, and makes the sequence's name as
    // makeObjectName does: both names cut, the longer first, byte by byte, until name1_name2_seq fits in 63 bytes,
    // then each cut back to a whole character.
    const auto lower = [](const QString& name) {
        QString text = name;
        for (QChar& c : text) {
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        }
        return text.toUtf8();
    };
    const QByteArray first = lower(table);
    const QByteArray second = lower(column);
    constexpr qsizetype kAvailable = 63 - 1 - 1 - 3; // two underscores and "seq"
    qsizetype firstBytes = first.size();
    qsizetype secondBytes = second.size();
    while (firstBytes + secondBytes > kAvailable) {
        if (firstBytes > secondBytes)
            --firstBytes;
        else
            --secondBytes;
    }
    const auto clip = [](const QByteArray& name, qsizetype bytes) {
        // Back to the start of a character: a byte 10xxxxxx continues one.
        while (bytes > 0 && bytes < name.size() && (quint8(name.at(bytes)) & 0xC0) == 0x80)
            --bytes;
        return QString::fromUtf8(name.left(bytes));
    };
    return clip(first, firstBytes) + u'_' + clip(second, secondBytes) + u"_seq"_s;
}

SentStatement sentTo(const CheckedStatement& recorded, platform::SqlBackend backend)
{
    if (recorded.kind == platform::StatementKind::Insert)
        return {platform::SqlDialect(backend).insertReturningId(recorded.sql), recorded.kind};
    return {recorded.sql, recorded.kind};
}

GrantPlan planGrants(const QList<SentStatement>& statements, platform::SqlBackend backend, const QString& schemaScript)
{
    GrantPlan plan;
    plan.backend = backend;
    const QList<SchemaTable> schema = schemaTables(schemaScript);
    QHash<QString, qsizetype> bySchemaName;
    for (qsizetype i = 0; i < schema.size(); ++i)
        bySchemaName.insert(folded(schema.at(i).name), i);

    // Per table of the schema (or, for a table it lacks, as spelt), in the schema's order, then the others.
    QList<TableGrant> grants(schema.size());
    for (qsizetype i = 0; i < schema.size(); ++i)
        grants[i].table = schema.at(i).name;
    QHash<QString, qsizetype> others;
    for (const SentStatement& statement : statements) {
        QString error;
        const std::optional<QList<TableUse>> uses = statementNeeds(statement.sql, &error);
        if (!uses) {
            plan.problems << u"无法从这条语句推出它所需的权限（%1）：%2"_s.arg(error, statement.sql.simplified());
            continue;
        }
        for (const TableUse& use : *uses) {
            const QString key = folded(use.table);
            qsizetype index = bySchemaName.value(key, -1);
            if (index < 0) {
                index = others.value(key, -1);
                if (index < 0) {
                    plan.problems << u"语句用到的表 %1 不在树中的表结构里：%2"_s.arg(use.table,
                                                                                     statement.sql.simplified());
                    grants.append(TableGrant{use.table, 0, {}});
                    index = grants.size() - 1;
                    others.insert(key, index);
                }
            }
            TableGrant& grant = grants[index];
            grant.privileges |= use.privileges;
            // The sequences whose values an INSERT takes by default: the columns it leaves out.
            if (backend == platform::SqlBackend::PostgreSql && (use.privileges & kInsert) && index < schema.size()) {
                QSet<QString> given;
                for (const QString& column : use.insertColumns.value_or(QStringList{}))
                    given.insert(folded(column));
                for (const auto& [column, sequence] : schema.at(index).sequenceColumns) {
                    if (!given.contains(folded(column)) && !grant.sequences.contains(sequence))
                        grant.sequences << sequence;
                }
            }
        }
    }
    for (const TableGrant& grant : std::as_const(grants)) {
        if (grant.privileges != 0)
            plan.tables << grant;
    }
    return plan;
}

GrantPlan launcherGrants(platform::SqlBackend backend)
{
    GrantPlan plan;
    plan.backend = backend;
    QTemporaryDir dir;
    QString error;
    if (!dir.isValid()) {
        plan.problems << u"无法建临时目录："_s + dir.errorString();
        return plan;
    }
    if (!demo::createDemoDatabase(dir.filePath(u"demo.db"_s), false, &error)) {
        plan.problems << u"无法建示范数据库："_s + error;
        return plan;
    }
    const CheckReport report = runCheck({u"Data Source='demo.db'"_s, dir.path(), {}});
    if (!report.connectionError.isEmpty()) {
        plan.problems << u"无法打开示范数据库："_s + report.connectionError;
        return plan;
    }
    QList<SentStatement> statements;
    for (const CheckedStatement& statement : report.statements)
        statements << sentTo(statement, backend);
    plan = planGrants(statements, backend, demo::schemaScript(backend));
    plan.recorded = true;
    // A statement that failed on the demo may have stopped its function before the statements after it.
    for (const CheckedStatement& statement : report.statements) {
        if (!statement.ok())
            plan.problems << u"语句在示范数据库上失败（%1）：%2"_s.arg(statement.error, statement.sql.simplified());
    }
    plan.problems << report.problems;
    return plan;
}

QString quotedName(const QString& name, platform::SqlBackend backend)
{
    if (backend == platform::SqlBackend::SqlServer)
        return u'[' + QString(name).replace(u"]"_s, u"]]"_s) + u']';
    return u'"' + QString(name).replace(u"\""_s, u"\"\""_s) + u'"';
}

QString formatGrants(const GrantPlan& plan, const QString& login, const QString& database)
{
    const platform::SqlBackend backend = plan.backend;
    const bool sqlServer = backend == platform::SqlBackend::SqlServer;
    const QString grantee = quotedName(login.isEmpty() ? QString::fromUtf16(kLoginPlaceholder) : login, backend);
    const QString db = quotedName(database.isEmpty() ? QString::fromUtf16(kDatabasePlaceholder) : database, backend);
    QString out =
        u"-- 启动程序的数据库登录所需的权限（%1），由 clmis-check-sql --grants 从启动程序发出的语句推出。\n"_s.arg(
            sqlServer ? u"SQL Server"_s : u"PostgreSQL"_s);
    if (login.isEmpty())
        out += u"-- %1 换成启动程序的登录名（设置文件的“登录名”），或用 --login 指定。\n"_s.arg(grantee);
    if (database.isEmpty())
        out += u"-- %1 换成启动程序的数据库（设置文件的“数据库”），或用 --database 指定。\n"_s.arg(db);
    if (sqlServer) {
        out += u"-- 以数据库的所有者（db_owner）执行。登录名在数据库里要有用户，没有就先建：\n"_s;
        out += u"--     CREATE USER %1 FOR LOGIN %1;\n"_s.arg(grantee);
        out += u"USE %1;\n"_s.arg(db);
        out += u"GRANT CONNECT TO %1;\n"_s.arg(grantee);
    } else {
        out += u"-- 以表的所有者连到这个数据库执行，例如 psql -v ON_ERROR_STOP=1 -d 数据库 -f 本文件。\n"_s;
        out += u"GRANT CONNECT ON DATABASE %1 TO %2;\n"_s.arg(db, grantee);
        out += u"GRANT USAGE ON SCHEMA public TO %1;\n"_s.arg(grantee);
    }
    for (const TableGrant& grant : plan.tables) {
        out += u"GRANT %1 ON %2%3 TO %4;\n"_s.arg(privilegeNames(grant.privileges), sqlServer ? u"dbo."_s : QString(),
                                                  grant.table, grantee);
    }
    for (const TableGrant& grant : plan.tables) {
        for (const QString& sequence : grant.sequences)
            out += u"GRANT USAGE ON SEQUENCE %1 TO %2;\n"_s.arg(sequence, grantee);
    }
    return out;
}

} // namespace sqlcheck
