#pragma once

#include <QString>

namespace testing {

// A small organisation for the login tests. Passwords are stored plain unless a test changes them.
//   A001 张三 (nickname zs, Abc12345): posts P01 (main), P02, P07; P08 ended
//   A003 王五 (nickname A004, Wangwu88): post P20        A004 赵六 (Zhaoliu88): post P21
//   A005 钱七 (Qianqi88): has left, still holds P22      A006 孙八 (Sunba888): no post
//   A007 周九 (Zhoujiu8): one post P23, its name stored with blanks around it
//   O'B1 欧布 (Oubu1234): one post whose code holds a quote
QString loginFixtureScript();

} // namespace testing
