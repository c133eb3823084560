#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>

#include <optional>

class QWidget;

// The receipt a search by number means among the payments with that number (the first of each academic year, as
// the search found them): with one year there is nothing to ask; with several the user picks the year. None when
// the choice is cancelled or the context is gone.
QCoro::Task<std::optional<QJsonObject>> chooseReceiptYear(QWidget *context, QList<QJsonObject> matches);
