/*
 * Builds the SQL that fills the login tests' tables with a small organisation. The rows cover edge
 * cases: a department name with a line break inside it, a post with no holder, an assignment with
 * an end date, an employee with a leaving date, a name padded with blanks, a nickname equal to
 * another employee's code, and codes holding a quote.
 */
#include "LoginFixture.h"

using namespace Qt::StringLiterals;

namespace testing {

QString loginFixtureScript()
{
    // In this raw literal, 'P''Q' and 'O''B1' are SQL's doubled-quote escapes and reach the
    // database as P'Q and O'B1. The {CR LF} marker is not SQL; the return statement swaps it for
    // the two characters.
    QString script = uR"(
INSERT INTO 职能部门类别 (部门类别代号, 部门类别名称) VALUES ('C1', '职能类'), ('C2', '业务类');
INSERT INTO 岗位类别 (岗位类别编号, 岗位类别名称) VALUES ('K1', '管理岗'), ('K2', '专业岗');
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 职能部门类别代号) VALUES
  ('D1', '财务部', 'C1'), ('D2', '行政{CR LF}办公室', 'C1'), ('D3', '业务部', 'C2');
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 岗位类别代号, 工号) VALUES
  ('P01', '财务部经理', 'D1', 'K1', 'A001'), ('P02', '预算主管', 'D1', 'K2', 'A001'),
  ('P07', '文秘', 'D2', 'K2', 'A001'), ('P08', '出纳', 'D1', 'K2', NULL),
  ('P20', '业务员', 'D3', 'K2', 'A003'), ('P21', '业务主管', 'D3', 'K1', 'A004'),
  ('P22', '会计', 'D1', 'K2', 'A005'), ('P23', '  档案员  ', 'D2', 'K2', 'A007'),
  ('P''Q', '质检员', 'D3', 'K2', 'O''B1');
INSERT INTO 员工档案 (工号, 姓名, 昵称, 帐号密码, 离职日期) VALUES
  ('A001', '张三', 'zs', 'Abc12345', NULL), ('A003', '王五', 'A004', 'Wangwu88', NULL),
  ('A004', '赵六', NULL, 'Zhaoliu88', NULL), ('A005', '钱七', NULL, 'Qianqi88', '2026-06-30 00:00:00'),
  ('A006', '孙八', NULL, 'Sunba888', NULL), ('A007', ' 周九 ', NULL, 'Zhoujiu8', NULL),
  ('O''B1', '欧布', NULL, 'Oubu1234', NULL);
INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期, 主要岗位) VALUES
  ('A001', 'P02', NULL, 0), ('A001', 'P01', NULL, 1), ('A001', 'P07', NULL, 0),
  ('A001', 'P08', '2025-01-31 00:00:00', 0), ('A003', 'P20', NULL, 1), ('A004', 'P21', NULL, 1),
  ('A005', 'P22', NULL, 1), ('A007', 'P23', NULL, 1), ('O''B1', 'P''Q', NULL, 1);
)"_s;
    // A line break inside a name, written the same way for every database: as the characters themselves.
    return script.replace(u"{CR LF}"_s, u"\r\n"_s);
}

} // namespace testing
