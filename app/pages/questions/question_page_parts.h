#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <functional>

class QColor;
class QLabel;
class QWidget;
class SeftaModal;

// Small pieces the question pages share.
namespace SeftaQuestionParts {

// A modal message on the navigator: an optional title, the text centred in bold and one button (object name "ok",
// "حسناً" unless told) that closes it. Nothing is shown when the context is gone.
SEFTA_APP_EXPORT SeftaModal *notice(QWidget *context, const QString &text, const QString &title = {},
                                    const QString &button = QStringLiteral("حسناً"));
// Calls the action when the widget is tapped (pressed and released inside it with the left button) outside any
// button of its own.
SEFTA_APP_EXPORT void onTap(QWidget *widget, std::function<void()> action);
// A round badge of the given diameter with a text (or an icon pixmap set later) on a filled colour.
SEFTA_APP_EXPORT QLabel *badge(const QString &text, const QColor &fill, int diameter, QWidget *parent = nullptr);

// A text kept left to right inside a right-to-left line (an academic year such as "2026-2027" would read backwards).
SEFTA_APP_EXPORT QString leftToRight(const QString &text);

// An archived page's image from the media service (only its own addresses are read, within its time limit); a null
// image when it cannot be read or decoded.
SEFTA_APP_EXPORT QCoro::Task<QImage> fetchImage(QString url);

} // namespace SeftaQuestionParts
