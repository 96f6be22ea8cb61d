#pragma once

#include <QString>

// The texts of the tile pages, the module start and the download panel, in one place.
namespace modules::text {

// The page marks' accessible names.
inline const QString kNextPage = QStringLiteral("下一页");
inline const QString kPreviousPage = QStringLiteral("上一页");
inline const QString kNoModules = QStringLiteral("当前岗位没有可以使用的模块");
// The action of a database error while the catalogue is read.
inline const QString kReadingCatalogue = QStringLiteral("读取当前岗位可以使用的模块");
// Followed by the rejected names, one a line.
inline const QString kRejectedNames = QStringLiteral("以下模块的名称不能用作程序文件名，没有列出：\n");
// %1: the module's name
inline const QString kNotInCatalogue = QStringLiteral("模块“%1”不在当前的模块列表中");
// After the number of the step that failed.
inline const QString kStepFailed = QStringLiteral(" 错误，模块启动失败");
inline const QString kUpdateFailed = QStringLiteral("更新失败，请联系系统管理员");

// The search line over the tiles.
inline const QString kSearchLine = QStringLiteral("查找模块");
inline const QString kSearchLinePlaceholder = QStringLiteral("输入模块名称查找，Esc 返回");
// %1: the typed text
inline const QString kNoMatchingModule = QStringLiteral("没有名称包含“%1”的模块");

// The download panel.
inline const QString kReleaseNoteCaption = QStringLiteral("升级说明");
inline const QString kDownloadCaption = QStringLiteral("正在下载新的模块……");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kCancelDownload = QStringLiteral("取消下载");
// The release note of a version record without an explanation.
inline const QString kDefaultReleaseNote = QStringLiteral("有新的模块，需要更新后才能运行本模块");

} // namespace modules::text
