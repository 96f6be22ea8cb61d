#pragma once

#include <QString>

// The download's own texts, in one place. Each one that refuses a new program ends by saying that the old one
// stays, so that the user knows he can go on working.
namespace update::text {

// %1: the module's program file
inline const QString kBadLocalName = QStringLiteral("模块程序名不能用作文件名：“%1”");
// %1: the module's program file (the row's ApplicationName), %2: FtpFilename
inline const QString kBadServerName =
    QStringLiteral("版本表中 %1 的服务器文件名（FtpFilename）“%2”无效：它必须是升级服务器上的相对路径，"
                   "不能含有“..”、反斜杠或协议名，也不能以“/”开头。原程序保持不变，请联系系统管理员");
// %1: the module's program file
inline const QString kMissingSize =
    QStringLiteral("版本表中 %1 没有有效的文件大小（FileSize），无法下载新版本。原程序保持不变，请联系系统管理员");
inline const QString kNoTemporaryDir = QStringLiteral("无法建立临时目录 %1");
// %1: the time limit in seconds
inline const QString kTimeLimit =
    QStringLiteral("下载没有在限定的 %1 秒内完成，已停止。原程序保持不变；请稍后再试，或请系统管理员检查升级服务器");
// %1: where the server sent the download
inline const QString kRedirectRefused =
    QStringLiteral("升级服务器把下载转到了别处（%1），为安全起见没有跟随。原程序保持不变，请联系系统管理员");
// %1: why the certificate was refused
inline const QString kUntrustedServer =
    QStringLiteral("无法确认升级服务器的身份（%1），已停止下载。原程序保持不变，请联系系统管理员");
inline const QString kBadReleaseKey =
    QStringLiteral("设置文件中的更新公钥无效，无法核对新版本的签名，没有下载。原程序保持不变，请联系系统管理员");
// %1: the module's program file, %2: the signature's address
inline const QString kMissingSignature =
    QStringLiteral("升级服务器上没有 %1 新版本的签名（%2），未经签名的程序不能安装。原程序保持不变，请联系系统管理员");
// %1: the module's program file, %2: why the signature could not be fetched (its last answer), %3: the attempts
inline const QString kSignatureUnavailable =
    QStringLiteral("无法从升级服务器取得 %1 新版本的签名（%2），%3 次尝试都没有成功，没有下载。原程序保持不变；"
                   "请稍后再试，或请系统管理员检查升级服务器");
// %1: the module's program file
inline const QString kMissingVersion = QStringLiteral(
    "版本表中 %1 没有有效的版本号（Version），无法核对新版本的签名，没有下载。原程序保持不变，请联系系统管理员");
// %1: the module's program file
inline const QString kEarlierSignature =
    QStringLiteral("升级服务器上 %1 新版本的签名是旧格式的（没有写明模块和版本），已不再接受：这个版本需要重新签名。"
                   "原程序保持不变，请联系系统管理员");
// %1: the module's program file, %2 and %3: the module and version the signature was made for, %4: the version
// row's ApplicationName
inline const QString kSignedForOtherModule =
    QStringLiteral("升级服务器上 %1 新版本的签名是为另一个模块“%2”（版本 %3）签的，而版本表中这一行是“%4”："
                   "服务器给出的可能是别的模块的程序，没有安装。原程序保持不变，请联系系统管理员");
// %1: the module's program file, %2: the version the signature was made for, %3: the version row's Version
inline const QString kSignedForOtherVersion =
    QStringLiteral("升级服务器上 %1 新版本的签名是为版本 %2 签的，而版本表中记录的是版本 %3："
                   "服务器给出的可能是另一个版本的程序，没有安装。原程序保持不变，请联系系统管理员");
// %1: the module's program file
inline const QString kBadSignature =
    QStringLiteral("%1 新版本的签名不正确，文件可能已被篡改，没有安装。原程序保持不变，请联系系统管理员");
// %1: the file that could not be written
inline const QString kCannotWrite = QStringLiteral("无法写入 %1");
// %1: the program file, %2: why
inline const QString kCannotReplace = QStringLiteral("无法替换 %1：%2");

} // namespace update::text
