#include "pages/grades/grade_page_parts.h"

#include "core/json_values.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_text_field.h"

#include <QLabel>
#include <QLineEdit>

QString GradePageParts::textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString GradePageParts::idOf(const QJsonObject &o)
{
    return o.value(QLatin1String("_documentId")).toString();
}

QLabel *GradePageParts::stateLabel()
{
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("state"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

bool GradePageParts::showListState(QLabel *state, const QString &error, const QString &errorPrefix, bool loading,
                                   bool empty, const QString &emptyText)
{
    if (!error.isEmpty())
        state->setText(errorPrefix + error);
    else if (loading)
        state->setText(QStringLiteral("جاري التحميل..."));
    else if (empty)
        state->setText(emptyText);
    else {
        state->hide();
        return false;
    }
    state->show();
    return true;
}

void GradePageParts::clearCards(QList<QWidget *> &cards)
{
    for (QWidget *w : std::as_const(cards))
        w->deleteLater();
    cards.clear();
}

SeftaBusyButton *GradePageParts::saveButton(const QString &text)
{
    auto *b = new SeftaBusyButton(text);
    b->setObjectName(QStringLiteral("save"));
    b->setIcon(SeftaIcons::icon(SeftaIcon::Save, SeftaTheme::colorScheme().onPrimary));
    b->setBusyText(QStringLiteral("جاري الحفظ..."));
    b->setProperty("seftaVariant", QStringLiteral("filled"));
    return b;
}

SeftaTextField *GradePageParts::textField(const QString &label, const QString &hint)
{
    auto *f = new SeftaTextField(label);
    f->input()->setPlaceholderText(hint);
    f->input()->setLayoutDirection(Qt::RightToLeft);
    return f;
}
