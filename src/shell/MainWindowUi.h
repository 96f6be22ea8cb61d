#pragma once

#include <QList>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QWidget;

namespace shell {

class ClickLabel;
class ShapeWidget;

// The controls of frm启动, each named by its control name ("Label4_0"), at its place in the window.
struct MainWindowUi {
    QLabel* Label9 = nullptr;      // weak-password notice
    QList<ClickLabel*> Label1;     // menu entries 0..5
    ShapeWidget* Shape1 = nullptr; // menu highlight
    QList<QLineEdit*> Text2;       // number-or-nickname, password
    QList<ClickLabel*> Label4;     // 登录/注销, 退出, and the panels' close marks 2..5
    QList<ShapeWidget*> Shape2;    // frames of Label4 elements 0 and 1
    QFrame* Picture3 = nullptr;    // post chooser
    QTableWidget* MSFlexGrid1 = nullptr;
    QList<QLabel*> Label5;      // login time, department, post, name
    QList<QWidget*> Picture2;   // tile pages 1 and 2
    QList<ClickLabel*> Label2;  // ">" on page 1, "<" on page 2
    QList<QLabel*> Image1;      // the marks beside them
    QFrame* Picture4 = nullptr; // download panel
    QPlainTextEdit* Text1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QFrame* Picture5 = nullptr; // pending work
    QFrame* Picture6 = nullptr; // delegation
    QFrame* Picture7 = nullptr; // personal settings
    QFrame* Picture8 = nullptr; // password prompt
    QLineEdit* Text5 = nullptr;
    QList<QPushButton*> Command9; // 确定, 取消

    // Label3 is a sparse control array of fixed captions; elements by number.
    QLabel* Label3(int index) const;

    void setupUi(QWidget* window);

private:
    QWidget* m_window = nullptr;
};

} // namespace shell
