#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QWidget;

// A class list chosen by the user: its bytes and its extension (lower case, without the dot).
struct SEFTA_APP_EXPORT ChosenClassList
{
    QByteArray bytes;
    QString extension;
};

// The file picker of the class-list import (files ending in pdf, xlsx or xls). The desktop one asks with the
// system's file dialog; tests put their own in its place.
class SEFTA_APP_EXPORT ClassListPicker
{
public:
    virtual ~ClassListPicker() = default;
    // Nothing when no file was chosen. A file that cannot be read raises a SeftaError (format).
    virtual QCoro::Task<std::optional<ChosenClassList>> pick(QWidget *context) = 0;

    static ClassListPicker &instance();
    static void setInstance(std::unique_ptr<ClassListPicker> picker);  // none restores the desktop one
};
