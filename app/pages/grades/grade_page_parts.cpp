#include "pages/grades/grade_page_parts.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString GradePageParts::textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString GradePageParts::idOf(const QJsonObject &o)
{
    return o.value(QLatin1String("_documentId")).toString();
}

SeftaStateView *GradePageParts::stateList(QVBoxLayout **list, int spacing)
{
    auto *column = new QWidget;
    *list = new QVBoxLayout(column);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(spacing);
    return new SeftaStateView(column);
}

bool GradePageParts::showListState(SeftaStateView *state, const QString &error, const QString &errorPrefix, bool loading,
                                   bool empty, const QString &emptyText)
{
    if (!error.isEmpty())
        state->showError(errorPrefix + error);
    else if (loading)
        state->showLoading();
    else if (empty)
        state->showEmpty(emptyText);
    else {
        state->showContent();
        return false;
    }
    return true;
}

void GradePageParts::clearCards(QList<QWidget *> &cards)
{
    for (QWidget *w : std::as_const(cards))
        w->deleteLater();
    cards.clear();
}

QCoro::Task<QJsonObject> GradePageParts::readGrade(QString gradeId)
{
    try {
        if (const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("grades"), gradeId))
            co_return *doc;
    } catch (...) {
        qDebug().noquote() << "Grade read error: " + seftaErrorMessage(std::current_exception());
    }
    co_return QJsonObject{};
}

QPushButton *GradePageParts::addButton(const SeftaPageFrame &frame, QWidget *page, const QString &text, const QString &objectName,
                                       std::function<QCoro::Task<>()> work)
{
    auto *add = new QPushButton(SeftaIcons::icon(SeftaIcon::PersonAdd, SeftaTheme::colorScheme().onPrimary), text);
    add->setObjectName(objectName);
    add->setProperty("seftaVariant", QStringLiteral("filled"));
    QObject::connect(add, &QPushButton::clicked, page, [page, add, work] { SeftaPageTask::run(page, add, work); });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(add);
    frame.column->addLayout(top);
    return add;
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
