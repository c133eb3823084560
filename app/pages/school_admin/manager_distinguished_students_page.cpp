#include "pages/school_admin/manager_distinguished_students_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "platform/image_picker.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_card_list.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_image_cropper.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/distinguished/distinguished_widgets.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLineEdit *field(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setPlaceholderText(placeholder);
    e->setFont(SeftaTheme::font(SeftaTextSize::text));
    e->setMinimumHeight(38);
    return e;
}

// The widget a dialog's messages go to: the dialog's modal (it shows over the page), else the top widget.
QWidget *dialogHost(QWidget *w)
{
    QWidget *top = w;
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<SeftaModal *>(p))
            return p;
        top = p;
    }
    return top;
}

} // namespace

// --- DistinguishedStudentForm ---------------------------------------------------------------------------------------

std::optional<DistinguishedStudentForm::Input> DistinguishedStudentForm::read(const QString &name, const QString &average,
                                                                              const QString &year, bool hasImage)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    static const QRegularExpression whole(QStringLiteral("^[0-9]+$"));
    Input in;
    in.name = name.trimmed();
    const QString a = average.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    const QString y = year.trimmed();
    if (in.name.isEmpty() || !hasImage || !decimal.match(a).hasMatch() || !whole.match(y).hasMatch())
        return std::nullopt;
    in.average = a.toDouble();
    in.year = y.toInt();
    if (in.average < 0 || in.average > 100 || in.year < 2000 || in.year > 2100)
        return std::nullopt;
    return in;
}

QByteArray DistinguishedStudentForm::framed(const QByteArray &picture)
{
    QImage image = QImage::fromData(picture);
    if (image.isNull())
        throw SeftaError::format(DistinguishedStudentsService::imageMessage);
    const int side = qMin(image.width(), image.height());
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side > 1024)
        image = image.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 90);
    return out;
}

DistinguishedStudentForm::DistinguishedStudentForm(QString schoolId, QWidget *parent) : QWidget(parent), m_schoolId(std::move(schoolId))
{
    setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(seftaTextLabel(QStringLiteral("اسم الطالب الكامل"), this, SeftaTextSize::body));
    m_name = field(QString(), QStringLiteral("name"), this);
    column->addWidget(m_name);
    column->addWidget(seftaTextLabel(QStringLiteral("المعدل"), this, SeftaTextSize::body));
    m_average = field(QStringLiteral("مثال: 99.98"), QStringLiteral("average"), this);
    column->addWidget(m_average);
    column->addWidget(seftaTextLabel(QStringLiteral("سنة التخرج"), this, SeftaTextSize::body));
    m_year = field(QStringLiteral("مثال: 2026"), QStringLiteral("year"), this);
    column->addWidget(m_year);
    connect(m_name, &QLineEdit::returnPressed, m_average, qOverload<>(&QWidget::setFocus));
    connect(m_average, &QLineEdit::returnPressed, m_year, qOverload<>(&QWidget::setFocus));

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("photoPreview"));
    m_preview->setFixedSize(86, 86);
    m_preview->hide();
    column->addWidget(m_preview, 0, Qt::AlignHCenter);
    m_imageButton = new QPushButton(chooseText, this);
    m_imageButton->setObjectName(QStringLiteral("image"));
    m_imageButton->setMinimumHeight(40);
    m_imageButton->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    column->addWidget(m_imageButton);
    column->addWidget(seftaTextLabel(QStringLiteral("بعد اختيار الصورة حرّكها وكبّرها داخل الدائرة حتى تضبط الوجه."), this, SeftaTextSize::small, QFont::Normal,
                                     SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    connect(m_imageButton, &QPushButton::clicked, this,
            [this] { SeftaPageTask::run(dialogHost(this), m_imageButton, [this]() { return pickImage(); }); });
}

void DistinguishedStudentForm::setButtons(QPushButton *save, QPushButton *cancel)
{
    m_save = save;
    m_cancel = cancel;
    refresh();
}

void DistinguishedStudentForm::refresh()
{
    m_imageButton->setText(m_image.isEmpty() ? chooseText : chosenText);
    m_imageButton->setEnabled(!m_saving);
    if (m_save) {
        m_save->setEnabled(!m_saving);
        m_save->setText(m_saving ? QStringLiteral("جاري الحفظ...") : QStringLiteral("إضافة"));
    }
    if (m_cancel)
        m_cancel->setEnabled(!m_saving);
}

void DistinguishedStudentForm::setImage(QByteArray jpeg)
{
    m_image = std::move(jpeg);
    const QImage image = QImage::fromData(m_image);
    if (!image.isNull()) {
        m_preview->setPixmap(QPixmap::fromImage(image.scaled(86, 86, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        m_preview->show();
    }
    refresh();
}

QCoro::Task<> DistinguishedStudentForm::pickImage()
{
    QPointer<DistinguishedStudentForm> self(this);
    const std::optional<ChosenImage> chosen = co_await ImagePicker::instance().pick(this, QStringLiteral("ضبط صورة الطالب"));
    if (!self || !chosen)
        co_return;
    // The manager frames the face in the circle by hand; cancelling keeps the earlier choice.
    const std::optional<QByteArray> cropped = co_await SeftaImageCropper::crop(dialogHost(this), chosen->bytes, QStringLiteral("ضبط صورة الطالب"),
                                                                                DistinguishedStudentsService::imageMessage);
    if (!self || !cropped)
        co_return;
    setImage(*cropped);
}

QCoro::Task<bool> DistinguishedStudentForm::save()
{
    if (m_saving)
        co_return false;
    const std::optional<Input> in = read(m_name->text(), m_average->text(), m_year->text(), !m_image.isEmpty());
    if (!in) {
        SeftaMessageBar::show(dialogHost(this), invalidMessage);
        co_return false;
    }
    QPointer<DistinguishedStudentForm> self(this);
    m_saving = true;
    refresh();
    QString failure;
    try {
        co_await DistinguishedStudentsService::add(in->average, in->year, m_image, QStringLiteral("photo.jpg"), m_schoolId, m_name->text());
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return failure.isEmpty();
    m_saving = false;
    refresh();
    if (!failure.isEmpty()) {
        SeftaMessageBar::show(dialogHost(this), QStringLiteral("تعذر الإضافة: ") + failure);
        co_return false;
    }
    co_return true;
}

// --- ManagerDistinguishedStudentsPage -------------------------------------------------------------------------------

ManagerDistinguishedStudentsPage::ManagerDistinguishedStudentsPage(QString schoolId, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId))
{
    setObjectName(QStringLiteral("managerDistinguishedStudentsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("طلابنا المتميزون"));
    frame.column->setContentsMargins(16, 12, 16, 24);
    frame.column->setSpacing(10);
    m_add = new QPushButton(SeftaIcons::icon(SeftaIcon::Add, SeftaTheme::colorScheme().onPrimary), QStringLiteral("إضافة"), this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setMinimumHeight(44);
    m_add->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
    m_add->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(m_add, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTheme::colorScheme().primary)
            .ink(SeftaTheme::colorScheme().onPrimary).radius(SeftaRadius::tile).padding(8, 20)));
    frame.column->addWidget(m_add, 0, Qt::AlignLeft);
    connect(m_add, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, m_add, [this]() { return addStudent(); }); });

    m_list = new SeftaCardList(this, QMargins(0, 0, 0, 0));
    frame.column->addWidget(m_list);
    frame.column->addStretch(1);
    m_list->showLoading();
    m_sub = DistinguishedStudentsService::watch(m_schoolId)
                .listen(this, [this](const QList<DistinguishedStudent> &rows) { showStudents(rows); },
                        [this](const std::exception_ptr &e) { m_list->showError(QStringLiteral("تعذر تحميل الطلاب: ") + seftaErrorMessage(e)); });
}

void ManagerDistinguishedStudentsPage::showStudents(const QList<DistinguishedStudent> &students)
{
    m_students = students;
    m_list->showCards(students.size(), [this](qsizetype i) -> QWidget * {
        const DistinguishedStudent s = m_students.at(i);
        const DistinguishedCardParts parts = seftaDistinguishedCard(s, 86, m_list->cardParent());
        QLabel *pill = seftaTextLabel(seftaDistinguishedAverage(s.average), parts.card, SeftaTextSize::body, QFont::Bold);
        pill->setObjectName(QStringLiteral("averagePill"));
        pill->setLayoutDirection(Qt::LeftToRight);
        pill->setWordWrap(false);
        SeftaLook::set(pill, SeftaSheet()
            .rule(QStringLiteral("QLabel"), SeftaBox().ground(SeftaTheme::colorScheme().secondaryContainer)
                .ink(SeftaTheme::colorScheme().onSecondaryContainer).radius(SeftaRadius::chip).padding(2, 10)));
        parts.texts->addWidget(pill, 0, Qt::AlignRight);
        auto *remove = new QToolButton(parts.card);
        remove->setObjectName(QStringLiteral("delete"));
        remove->setIcon(SeftaIcons::icon(SeftaIcon::Delete, SeftaTheme::danger()));
        remove->setIconSize(QSize(22, 22));
        remove->setToolTip(QStringLiteral("حذف"));
        remove->setAccessibleName(QStringLiteral("حذف"));
        remove->setAutoRaise(true);
        remove->setMinimumSize(40, 40);
        connect(remove, &QToolButton::clicked, this, [this, s, remove] { SeftaPageTask::run(this, remove, [this, s]() { return deleteStudent(s); }); });
        parts.row->addWidget(remove, 0, Qt::AlignTop);
        return parts.card;
    }, QStringLiteral("لا يوجد طلاب متميزون بعد.\nاضغط إضافة لإضافة أول طالب."));
}

QCoro::Task<> ManagerDistinguishedStudentsPage::addStudent()
{
    QPointer<ManagerDistinguishedStudentsPage> self(this);
    auto *card = new SeftaDialogCard(QStringLiteral("إضافة طالب متميز"));
    card->setLayoutDirection(Qt::RightToLeft);
    auto *form = new DistinguishedStudentForm(m_schoolId, card);
    card->body()->addWidget(form);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("إضافة"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    form->setButtons(save, cancel);
    auto *modal = new SeftaModal(card);
    modal->setObjectName(QStringLiteral("addDistinguishedDialog"));
    modal->setDismissOnOutsideTap(false);
    modal->setMaximumContentWidth(520);
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    QPointer<SeftaModal> modalGuard(modal);
    connect(save, &QPushButton::clicked, modal, [form, modalGuard] {
        SeftaPageTask::run(modalGuard, nullptr, [form, modalGuard]() -> QCoro::Task<> {
            const bool added = co_await form->save();
            if (added && modalGuard)
                modalGuard->done(true);
        });
    });
    SeftaModal::open(this, modal);
    const QVariant answer = co_await modal->waitForResult();
    if (self && answer.toBool())
        SeftaMessageBar::show(this, addedMessage);
}

QCoro::Task<> ManagerDistinguishedStudentsPage::deleteStudent(DistinguishedStudent student)
{
    QPointer<ManagerDistinguishedStudentsPage> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الطالب المتميز");
    spec.message = QStringLiteral("حذف ") + student.studentName + QStringLiteral(" من طلابنا المتميزين؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.destructive = true;
    spec.objectName = QStringLiteral("deleteDistinguishedDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self || !yes)
        co_return;
    try {
        co_await DistinguishedStudentsService::delete_(student);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر الحذف: ") + seftaErrorMessage(std::current_exception()));
    }
}

SeftaStateView *ManagerDistinguishedStudentsPage::stateView() const { return m_list; }

#include "moc_manager_distinguished_students_page.cpp"
