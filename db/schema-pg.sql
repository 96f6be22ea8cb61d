-- 澄岚MIS: the tables the launcher reads and writes, for a PostgreSQL database (version 15 or
-- later). The same tables, columns and indexes as schema.sql (the embedded database) and
-- schema-mssql.sql (SQL Server), in PostgreSQL types: varchar(n) for codes and names, with the
-- lengths of the SQL Server schema, timestamp(0) without time zone for dates (null means not
-- yet or still open), integer 0/1 for flags, and bigint identity columns for IDs that the
-- database gives.
--
-- Names are written without quotes, as the launcher writes them in its statements: PostgreSQL
-- folds their Latin letters to lower case (ApplicationUpdate配置版 is the table
-- applicationupdate配置版), the same on both sides, and leaves the Chinese as it stands.
--
-- Codes and names compare case-sensitively, as with the BINARY collation of the embedded
-- database: PostgreSQL's collations are deterministic, so = and the unique keys tell 'a001'
-- from 'A001' whatever the database's locale. The order of ORDER BY does follow the locale:
-- create the database with the C collation to sort as the embedded database does (by code
-- point) and with UTF8 encoding for the Chinese names, for example
--     CREATE DATABASE 澄岚MIS_TEST TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C';
--
-- Run it in an empty database made for testing, then demo-data.sql for the demo rows, e.g.
--     psql -v ON_ERROR_STOP=1 -1 -f schema-pg.sql -f demo-data.sql 澄岚MIS_TEST
-- It only creates tables and never drops any, so it stops at the first table that exists
-- already. The tables belong to the role that runs it.
-- No foreign keys: the joins of the launcher are written to drop or blank rows whose codes no
-- longer match, and the data relies on that.
--
-- Every statement ends with a semicolon at the end of a line, and comments are whole lines,
-- so that the script runner of the launcher can split the file.

-- Staff
CREATE TABLE 员工档案 (
    工号 varchar(50) NOT NULL PRIMARY KEY,
    姓名 varchar(50),
    昵称 varchar(50),
    帐号密码 varchar(200),
    离职日期 timestamp(0) without time zone
);
-- Nicknames are not unique: the nickname panel checks for others, the table does not.
-- The login finds the employee by 工号 (the primary key) or by 昵称; the nickname panel
-- looks nicknames up as well.
CREATE INDEX IX_员工档案_昵称 ON 员工档案 (昵称);

-- Post holders: which member of staff holds which post, and since when no longer.
CREATE TABLE 岗位员工new (
    员工代号 varchar(50) NOT NULL,
    岗位代号 varchar(50) NOT NULL,
    离岗日期 timestamp(0) without time zone,
    主要岗位 integer NOT NULL DEFAULT 0
);
-- The login's posts of the employee, and the delegation panel's own posts: 员工代号 = ?.
CREATE INDEX IX_岗位员工new_员工代号 ON 岗位员工new (员工代号);
-- None of the launcher's statements looks the holders of a post up by the post.
CREATE INDEX IX_岗位员工new_岗位代号 ON 岗位员工new (岗位代号);

-- Posts. 工号 is the current holder of the post.
CREATE TABLE 岗位信息new (
    岗位代号 varchar(50) NOT NULL PRIMARY KEY,
    岗位名称 varchar(100),
    职能部门代号 varchar(50),
    岗位类别代号 varchar(50),
    工号 varchar(50),
    终止日期 timestamp(0) without time zone
);
-- The delegation panel's posts of the department chosen.
CREATE INDEX IX_岗位信息new_职能部门代号 ON 岗位信息new (职能部门代号);
-- None of the launcher's statements looks a post up by its holder.
CREATE INDEX IX_岗位信息new_工号 ON 岗位信息new (工号);

-- Departments. 显示协调位置 orders them in the department tree.
CREATE TABLE 职能部门new (
    职能部门编号 varchar(50) NOT NULL PRIMARY KEY,
    职能部门名称 varchar(100),
    职能部门类别代号 varchar(50),
    终止日期 timestamp(0) without time zone,
    显示协调位置 integer
);
-- The department tree of the delegation panel reads the departments in this order.
CREATE INDEX IX_职能部门new_显示协调位置 ON 职能部门new (显示协调位置);

CREATE TABLE 职能部门类别 (
    部门类别代号 varchar(50) NOT NULL PRIMARY KEY,
    部门类别名称 varchar(100)
);

CREATE TABLE 岗位类别 (
    岗位类别编号 varchar(50) NOT NULL PRIMARY KEY,
    岗位类别名称 varchar(100)
);

-- Parent links of departments. A department may have several, and the one with the latest
-- 起始日期 is its current parent. A department without any is a top-level department.
CREATE TABLE 上级部门new (
    职能部门编号 varchar(50) NOT NULL,
    上级部门编号 varchar(50),
    起始日期 timestamp(0) without time zone
);
-- The department tree: each department's latest 起始日期, and the link with that date.
CREATE INDEX IX_上级部门new_职能部门编号 ON 上级部门new (职能部门编号, 起始日期);

-- Settings of the MIS: 口令加密 = 1 means passwords are stored in protected form.
CREATE TABLE SystemSetup (
    Code varchar(50) NOT NULL PRIMARY KEY,
    Value varchar(500)
);

-- Modules of the MIS. SuperiorModuleID is null for a top-level module (one tile each),
-- else the ID of the module it belongs to.
CREATE TABLE ApplicationModule (
    ID integer NOT NULL PRIMARY KEY,
    Name varchar(100),
    SuperiorModuleID integer
);
-- The catalogue: the modules the post's rights name (GroupPrivilege.FormName = Name).
CREATE INDEX IX_ApplicationModule_Name ON ApplicationModule (Name);

-- Module rights of permission groups. Only Popedom = 1 grants the module.
CREATE TABLE GroupPrivilege (
    FormName varchar(100),
    GroupID varchar(50) NOT NULL,
    Popedom integer NOT NULL DEFAULT 0
);
-- The catalogue: the rights of the post's permission groups (GroupID = 岗位权限设置.组代号).
CREATE INDEX IX_GroupPrivilege_GroupID ON GroupPrivilege (GroupID);

-- Which permission groups (组代号) a post belongs to.
CREATE TABLE 岗位权限设置 (
    组代号 varchar(50) NOT NULL,
    岗位代号 varchar(50) NOT NULL
);
-- The catalogue: the permission groups of the post chosen (岗位代号 = ?).
CREATE INDEX IX_岗位权限设置_岗位代号 ON 岗位权限设置 (岗位代号);

-- Released program files: Version is the high 32 bits of the last-write time of the
-- released file (Windows file time). FtpFilename and FileSize describe the file on the update server.
-- The launcher's version check and the catalogue's version rows find a row by its
-- ApplicationName, the primary key.
CREATE TABLE ApplicationUpdate配置版 (
    ApplicationName varchar(100) NOT NULL PRIMARY KEY,
    Version integer,
    Explain varchar(1000),
    FtpFilename varchar(200),
    FileSize integer
);

-- Documents, notices and announcements of the administration office, and their routing:
-- one routing row per post and step (顺序, from 1), with the reply date of that step.
CREATE TABLE XZ文件记录 (
    UniqueID integer NOT NULL PRIMARY KEY,
    岗位 varchar(50),
    部门 varchar(50),
    是否通知 integer NOT NULL DEFAULT 0,
    是否公告 integer NOT NULL DEFAULT 0,
    审批文件 integer NOT NULL DEFAULT 0,
    发送日期 timestamp(0) without time zone
);

CREATE TABLE XZ文件流转情况 (
    文件ID integer NOT NULL,
    岗位 varchar(50),
    顺序 integer,
    回复日期 timestamp(0) without time zone,
    是否查阅 integer NOT NULL DEFAULT 0
);
-- The pending-work counts of documents (需阅读的通知, 需阅读的公告, 待审批的文件,
-- 待审阅的文件): the user's routing entries not read yet (岗位 IN (…) AND 是否查阅 = 0),
-- and for the answered-before test of the last two all his entries with their steps. With
-- 顺序 and 文件ID in it the server answers both from the index, without the rows.
CREATE INDEX IX_XZ文件流转情况_岗位_是否查阅 ON XZ文件流转情况 (岗位, 是否查阅, 顺序, 文件ID);
-- The answered-before test of 待审批的文件 and 待审阅的文件: whether step 顺序 - 1 of the same
-- document has a reply, from the index alone.
CREATE INDEX IX_XZ文件流转情况_文件ID_顺序 ON XZ文件流转情况 (文件ID, 顺序, 回复日期);

-- Approval steps of expense claims and budget adjustments: open while the date is null.
CREATE TABLE 报销单审批 (
    ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    岗位代号 varchar(50),
    审批日期 timestamp(0) without time zone
);
-- 待审批的报销单: the open steps (审批日期 null) of the user's posts, not the many closed ones.
CREATE INDEX IX_报销单审批_岗位代号_审批日期 ON 报销单审批 (岗位代号, 审批日期);

CREATE TABLE 预算调整审批 (
    ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    岗位代号 varchar(50),
    审核日期 timestamp(0) without time zone
);
-- 待审批的预算调整: the open steps (审核日期 null) of the user's posts.
CREATE INDEX IX_预算调整审批_岗位代号_审核日期 ON 预算调整审批 (岗位代号, 审核日期);

-- Contracts and their sign-off routing. The routing of a contract is over once 流转结束日期 is set.
CREATE TABLE 合同信息 (
    合同编号 varchar(50) NOT NULL PRIMARY KEY,
    流转结束日期 timestamp(0) without time zone
);

CREATE TABLE 合同流转信息表 (
    ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    合同编号 varchar(50),
    岗位编号 varchar(50),
    日期 timestamp(0) without time zone
);
-- 合同会签: the open sign-off steps (日期 null) of the user's posts; their contracts are then
-- found by 合同编号, the primary key of 合同信息.
CREATE INDEX IX_合同流转信息表_岗位编号_日期 ON 合同流转信息表 (岗位编号, 日期);
-- None of the launcher's statements looks sign-off steps up by contract.
CREATE INDEX IX_合同流转信息表_合同编号 ON 合同流转信息表 (合同编号);

-- Delegations of approval authority: 工号 delegates the authority of his post 岗位 in
-- department 部门 for one 委托类型 to the post 受委托岗位 of department 受委托部门.
CREATE TABLE 权限委托设置 (
    ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    工号 varchar(50),
    部门 varchar(50),
    岗位 varchar(50),
    委托日期 timestamp(0) without time zone,
    委托开始日期 timestamp(0) without time zone,
    委托结束日期 timestamp(0) without time zone,
    委托类型 varchar(50),
    受委托部门 varchar(50),
    受委托岗位 varchar(50)
);
-- The delegation panel's list of the user's delegations (工号 = ?).
CREATE INDEX IX_权限委托设置_工号 ON 权限委托设置 (工号);

-- Bank cards of staff. 用途 is 工资, 报销 or null (no particular purpose).
CREATE TABLE 银行卡设置 (
    ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    银行 varchar(50),
    卡名 varchar(50),
    卡号 varchar(50),
    用途 varchar(20),
    员工编号 varchar(50)
);
-- The personal panel's bank cards of the user (员工编号 = ?).
CREATE INDEX IX_银行卡设置_员工编号 ON 银行卡设置 (员工编号);
