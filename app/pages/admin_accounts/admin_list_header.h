#pragma once

#include "style/sefta_icons.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;
class QWidget;

// The row above an account list: the list's "add" button at the row's end (the left in right-to-left), filled, with
// its icon. The row goes into the page's column; the button is returned for the page to keep (tests find it by name).
QPushButton *adminAddButtonRow(QWidget *page, QVBoxLayout *column, const QString &text, const QString &objectName,
                               SeftaIcon icon, std::function<void()> onClick);

// Every school, read for an account's choice of schools; a failed read is told on the page ("تعذر تحميل المدارس: "
// and why) and none is answered.
QCoro::Task<std::optional<QList<QJsonObject>>> adminSchoolsToChoose(QWidget *page);
