#pragma once

#include "core/sefta_export.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;
class SeftaModal;

// A form in a dialog card for the account pages: labelled fields (text, hidden password, or a choice from a list),
// an optional note, and two buttons ("cancel", "confirm"). The fields scroll inside the card when the window is low,
// so nothing is squeezed. The check gets the values (texts trimmed as typed, choices as their index) and answers an
// Arabic reason to keep the dialog open (shown as "error" under the field it is about, scrolled into view), or an
// empty text to close it with the values.
struct SEFTA_APP_EXPORT AdminFormField {
    enum class Kind { Text, Password, Choice };
    QString key;
    QString label;
    Kind kind = Kind::Text;
    QString initialText;
    QStringList choices;
    int initialChoice = 0;
    bool leftToRight = false;
    bool enabled = true;
    bool revealable = true;  // a password field's eye button
};

struct SEFTA_APP_EXPORT AdminFormSpec {
    QString title;
    QString note;
    QList<AdminFormField> fields;
    QString footnote;  // a muted line under the fields
    QString cancelText = QStringLiteral("إلغاء");
    QString confirmText = QStringLiteral("حفظ");
    int maxWidth = 460;
    QString objectName;
    std::function<QString(const QVariantMap &)> check;
    // The field each refusal of the check is about (by the field's key): the refusal shows just under that field.
    // A refusal not listed shows under the last field.
    QMap<QString, QString> refusalFields;
    // When set, runs once the check passes, while the dialog stays open with its confirm button busy: an empty answer
    // closes the dialog with the values; a text (the save's refusal or failure) shows under the fields and the dialog
    // stays with what was typed. So a save refused by the server loses nothing typed.
    std::function<QCoro::Task<QString>(QVariantMap)> save;
};

class SEFTA_APP_EXPORT AdminFormDialog
{
public:
    // The modal closes with the values (QVariantMap) or none when cancelled.
    static SeftaModal *open(QWidget *context, const AdminFormSpec &spec);
};
