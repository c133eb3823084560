#pragma once

#include "style/sefta_icons.h"

#include <QString>

#include <functional>

class QPushButton;
class QVBoxLayout;
class QWidget;

// The row above an account list: the list's "add" button at the row's end (the left in right-to-left), filled, with
// its icon. The row goes into the page's column; the button is returned for the page to keep (tests find it by name).
QPushButton *adminAddButtonRow(QWidget *page, QVBoxLayout *column, const QString &text, const QString &objectName,
                               SeftaIcon icon, std::function<void()> onClick);
