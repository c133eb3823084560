#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class SeftaAppBar;

// The pieces the schools pages share: a button in the free slot of the app bar, the school avatar (its logo or the
// school icon), white cards, the texts of errors.
namespace AdminSchoolsParts {

// An icon button at the end edge of the app bar (the slot the back button leaves free), with its tooltip.
SEFTA_APP_EXPORT QToolButton *addBarAction(SeftaAppBar *bar, SeftaIcon icon, const QString &tooltip, const QString &objectName);

// A round avatar of the given diameter: the decoded logo when the bytes are an image, else the icon on a light ground.
SEFTA_APP_EXPORT QLabel *avatar(const QByteArray &logo, SeftaIcon fallback, int diameter, QWidget *parent = nullptr);
// Whether the bytes decode as an image.
SEFTA_APP_EXPORT bool isImage(const QByteArray &bytes);

// A white rounded card with a horizontal row inside (returned through `row`).
SEFTA_APP_EXPORT QFrame *card(QHBoxLayout **row, QWidget *parent = nullptr);

// A label of wrapped text in the given size and weight.
SEFTA_APP_EXPORT QLabel *text(const QString &text, int pixelSize, bool bold = false, QWidget *parent = nullptr);

// A text box of the given number of lines that keeps exactly that height (its minimum size is that height, not the
// generic scroll area's).
SEFTA_APP_EXPORT QPlainTextEdit *noteEdit(int lines, QWidget *parent = nullptr);

// The Arabic message of an error caught in a page.
SEFTA_APP_EXPORT QString errorText(const std::exception_ptr &error);

// Asks on the page whether to delete a school ("حذف المدرسة", destructive, with this message); true when confirmed.
SEFTA_APP_EXPORT QCoro::Task<bool> confirmDeleteSchool(QWidget *page, QString message);
// Deletes the school (with all its linked data when asked); the failure's message, none when it is deleted.
SEFTA_APP_EXPORT QCoro::Task<std::optional<QString>> deleteSchool(QString schoolId, bool withLinkedData);

// The cards of a list of schools in a column, each with what it was made from. Every change to any school brings
// the whole list again: only the cards of new or changed schools are made anew (each new card is laid out and shown
// on its own, a queued call apiece); the others stay as they are. Rebuilding every card made a long list do all that
// work again whenever a busy database changed any school, and a list of thousands never caught up.
class SEFTA_APP_EXPORT SchoolCards
{
public:
    // Brings the cards of `list`, from the item `first` on, up to `schools` in their order: a card is made by `make`
    // for a school that is new, changed or whose deleting mark (`deleting`) changed; the cards of schools gone are
    // taken out of the list at once and deleted later; a kept card moves only when the order changed.
    void update(QVBoxLayout *list, int first, const QList<QJsonObject> &schools, const QSet<QString> &deleting,
                const std::function<QWidget *(const QJsonObject &)> &make);

private:
    struct Shown
    {
        QString id;
        QJsonObject school;
        bool deleting = false;
        QWidget *card = nullptr;
    };
    QList<Shown> m_shown;
};

} // namespace AdminSchoolsParts
