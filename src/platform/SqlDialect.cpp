/*
 * Builds the SQL fragments that differ between SQLite, SQL Server and PostgreSQL, choosing by the
 * backend fixed at construction.
 */
#include "SqlDialect.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace platform {

QString placeholders(qsizetype count)
{
    if (count < 1)
        return {};
    QString list;
    // Exact length: one '?' plus three characters for each further value, so a count of 3 gives 7
    // for "?, ?, ?".
    list.reserve(3 * count - 2);
    list += u'?';
    for (qsizetype i = 1; i < count; ++i)
        list += u", ?"_s;
    return list;
}

QString SqlDialect::concat(std::initializer_list<QString> parts) const
{
    const QString glue = m_backend == SqlBackend::SqlServer ? u" + "_s : u" || "_s;
    return QStringList(parts).join(glue);
}

QString SqlDialect::nationalLiteral(const QString& text) const
{
    QString quoted = text;
    // Doubling each quote keeps the text inside the literal: it's becomes 'it''s'.
    quoted.replace(u'\'', u"''"_s);
    return (m_backend == SqlBackend::SqlServer ? u"N'"_s : u"'"_s) + quoted + u'\'';
}

QString SqlDialect::insertReturningId(const QString& insert) const
{
    switch (m_backend) {
    case SqlBackend::SqlServer:
        return u"SET NOCOUNT ON; "_s + insert + u"; SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS ID"_s;
    case SqlBackend::PostgreSql:
        return insert + u" RETURNING ID"_s;
    case SqlBackend::Sqlite:
        break;
    }
    return insert;
}

} // namespace platform
