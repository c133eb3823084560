// Renders the screens of the application shell offscreen to PNG files, so anyone can look at what a person sees:
// sefta_screenshots <folder>. Run through scripts/screenshots.
//
// The sign-in screens are drawn without a backend: the switcher lists accounts from an in-memory secure store.
#include "pages/shell/about_page.h"
#include "core/coro_copy.h"
#include "pages/shell/backend_error_page.h"
#include "pages/shell/legal_pages.h"
#include "widgets/home/account_switcher_sheet.h"
#include "pages/auth/change_password_page.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_gate_screens.h"
#include "pages/manager_home/manager_home_page.h"
#include "pages/founder_home/founder_home_page.h"
#include "pages/oversight/financial_oversight_pages.h"
#include "pages/oversight/success_rates_page.h"
#include "widgets/common/sefta_expandable_card.h"
#include "pages/monitor_home/monitor_home_page.h"
#include "widgets/home/sefta_home_tile.h"
#include "pages/home/role_workspace_placeholder_page.h"
#include "pages/pdf/manager_pdf_center_page.h"
#include "pages/students/add_edit_student_page.h"
#include "pages/students/manager_student_edit_move_page.h"
#include "widgets/students/student_search_dialog.h"
#include "services/auth/account_manager.h"
#include "platform/secure_storage.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_premium_splash_page.h"
#include "pages/shell/student_account_locked_screen.h"
#include "shell/sefta_admin_app.h"
#include "screen_frame.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_backend_reachability.h"
#include "shell/sefta_connection_banner.h"
#include "style/sefta_fonts.h"
#include "shell/sefta_root_frame.h"
#include "shell/sefta_routes.h"
#include "shell/sefta_shell_settings.h"
#include "style/sefta_theme.h"
#include "widgets/brand/confirm_school_send.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"
#include "widgets/common/sefta_text_prompt.h"
#include "widgets/brand/full_text_sheet.h"
#include "widgets/brand/pro_card.h"
#include "widgets/brand/read_more_text.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using screens::Frame;
using screens::save;
using screens::wait;

// A source that reports the backend out of reach from the start.
class OfflineSource : public SeftaBackendReachability
{
public:
    // The answer is fixed, so the shell shows its offline state without any network being tried.
    bool isReachable() const override { return false; }
};

// Builds a scrolling sample page from the brand widgets with fixed texts and no services. Three
// scenes in main use it: the offline one, the send confirmation and the full-text sheet. Each call
// makes a new page without a parent, which the caller hands to its Frame.
QWidget *brandPage()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    column->addWidget(new SeftaRoleHeader(QStringLiteral("أحمد عبد الكريم الجبوري"), QStringLiteral("حساب مدير المدرسة"),
                                          QStringLiteral("مدرسة النور الأهلية — بغداد"), SeftaIcon::School));

    auto *badges = new QWidget;
    auto *grid = new QGridLayout(badges);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    // A local table keeps the four badges in one place. The colours are opaque ARGB values and the
    // labels are UTF-8 bytes, which is why they go through QString::fromUtf8 below.
    const struct
    {
        SeftaIcon icon;
        QRgb color;
        const char *label;
    } tiles[] = {
        {SeftaIcon::Payments, 0xFF1FA855, "الحسابات"},
        {SeftaIcon::School, 0xFF155FA0, "الصفوف"},
        {SeftaIcon::Chat, 0xFF7C3AED, "الإشعارات"},
        {SeftaIcon::Person, 0xFFEF9F27, "الطلاب"},
    };
    // The cells share one grid row, and the column advances as each is added. In a right-to-left
    // layout column 0 is the rightmost one.
    int col = 0;
    for (const auto &tile : tiles) {
        auto *cell = new QWidget;
        auto *v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        // Centring keeps the badge at its own width instead of stretching it across the cell.
        v->addWidget(new SeftaIconBadge(tile.icon, QColor::fromRgba(tile.color), 52), 0, Qt::AlignHCenter);
        auto *label = new QLabel(QString::fromUtf8(tile.label));
        label->setAlignment(Qt::AlignCenter);
        v->addWidget(label);
        grid->addWidget(cell, 0, col++);
    }
    column->addWidget(badges);

    auto *noticeBody = new QWidget;
    auto *noticeColumn = new QVBoxLayout(noticeBody);
    // The card that takes this widget gets its own margins below, so the inner layout adds none.
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    auto *noticeTitle = new QLabel(QStringLiteral("تبليغ من الإدارة"));
    noticeTitle->setFont(SeftaTheme::font(17, QFont::Bold));
    noticeColumn->addWidget(noticeTitle);
    noticeColumn->addWidget(new ReadMoreText(
        QStringLiteral("نود إعلام أولياء الأمور بأن الامتحانات الشهرية ستبدأ يوم الأحد القادم وفق الجدول المنشور في التطبيق، "
                       "ويرجى متابعة أبنائكم والتأكد من حضورهم في الوقت المحدد، مع إحضار الأدوات اللازمة لكل مادة، "
                       "وسيتم إرسال النتائج عبر التطبيق بعد انتهاء التصحيح مباشرة. كما نذكر بضرورة تسديد القسط الثاني قبل نهاية الشهر."),
        QStringLiteral("تبليغ من الإدارة"), 3));
    column->addWidget(new SeftaWatermarkCard(noticeBody, QMargins(18, 16, 18, 12), Qt::white, std::nullopt, 22));

    // The empty callbacks let the cards be drawn with an action attached while a click does
    // nothing.
    column->addWidget(new ProCard(SeftaIcon::Person, QStringLiteral("بيانات الطالب"), QStringLiteral("الاسم والصف والشعبة وأرقام التواصل"), [] {}));
    column->addWidget(new ProCard(SeftaIcon::Payments, QStringLiteral("الأقساط والمدفوعات"), QStringLiteral("المبالغ المدفوعة والمتبقية"), [] {}));
    // Takes up the height that is left over, so the cards stay together at the top of a tall
    // window.
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    // Makes the content follow the width of the viewport; with the horizontal bar switched off,
    // content that kept its own width could be cut off at the side.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The scroll area takes ownership of the content, so the returned background is the one widget
    // the caller has to place.
    scroll->setWidget(content);
    return new SeftaScreenBackground(scroll, 0.03, 1.0);
}

// A page laid out with the page kit: the frame's app bar and column, a busy button and a state view whose load
// failed (its message and the retry button).
QWidget *kitPage()
{
    auto *page = new QWidget;
    // build lays out the page and hands back the column; everything below is added to that column
    // and not to the page itself.
    const SeftaPageFrame frame = SeftaPageFrame::build(page, QStringLiteral("سجل الطلاب"));
    auto *intro = new QLabel(QStringLiteral("طلاب الصف الخامس — الشعبة أ"));
    intro->setWordWrap(true);
    frame.column->addWidget(intro);
    // Inside this function the name hides the save function brought in from screens.
    auto *save = new SeftaBusyButton(QStringLiteral("حفظ التغييرات"));
    frame.column->addWidget(save, 0, Qt::AlignLeft);   // the start edge (right) in a right-to-left page
    auto *state = new SeftaStateView(new QLabel(QStringLiteral("القائمة")));
    // Keeps room for the message and the retry button when the window is small, such as the
    // 480x400 size used in main.
    state->setMinimumHeight(260);
    state->showError(QStringLiteral("تعذر تحميل الطلاب: لا يوجد اتصال بالخادم"));
    state->setRetry([] {});
    // The stretch gives the state view the height that the label and the button leave over.
    frame.column->addWidget(state, 1);
    return page;
}

} // namespace

// Draws the pictures one after another. A scene builds its page, puts it in a Frame on the stack,
// brings it into the wanted state and saves it. The braces around a scene end its Frame before the
// next begins, so an open dialog or message does not carry over. To add a scene, use a block of
// its own and a picture name that is not taken.
int main(int argc, char **argv)
{
    // Must come before the application object, whose constructor chooses the platform plugin. With
    // the offscreen platform no display is needed, and a value already in the environment is
    // replaced.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    // begin fills in the folder; a result other than zero is passed on as the exit code before
    // anything is drawn.
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    // Fixed contact values are put in place before the first page is built, so the pictures do not
    // depend on how the machine is set up.
    SeftaShellSettings settings;
    settings.telegramUrl = QStringLiteral("https://t.me/example_school_channel");
    settings.privacyContact = QStringLiteral("privacy@school.example");
    SeftaShellSettings::setCurrent(settings);
    const QSize window(1280, 800);
    // The &= operator does not short-circuit, so save still runs after an earlier failure. One
    // picture that cannot be written costs the exit code, not the remaining pictures.
    bool ok = true;

    {
        // The pointer is kept because the scene drives the splash by hand after the Frame has been
        // given it.
        auto *splash = new SeftaPremiumSplashPage;
        Frame frame(window, splash);
        // The animations are stopped first; if they kept running they could move the pulse and the
        // intro away from the values set next.
        splash->stopAnimations();
        splash->setPulse(0.3);
        // 0.62 freezes the intro part of the way through; the second picture uses the same widget
        // with the intro at its end, 1.0, and the pulse unchanged.
        splash->setIntro(0.62);
        ok &= save(frame.root, folder, QStringLiteral("splash-mid"), 30);
        splash->setIntro(1.0);
        ok &= save(frame.root, folder, QStringLiteral("splash-end"), 30);
    }
    {
        // Opened from the first page, as a person would, so the bar shows its back button.
        Frame frame(window, new LoginPage(LoginPage::Options{}));
        frame.navigator->push(new AboutPage);
        // This page gets a pause before its picture, which the privacy and terms pages below do
        // without.
        wait(900);
        ok &= save(frame.root, folder, QStringLiteral("about"), 30);
    }
    {
        // Opened from the first page, as a person would, so the bar shows its back button.
        Frame frame(window, new LoginPage(LoginPage::Options{}));
        frame.navigator->push(new PrivacyPolicyPage);
        ok &= save(frame.root, folder, QStringLiteral("privacy"), 30);
    }
    {
        // Opened from the first page, as a person would, so the bar shows its back button.
        Frame frame(window, new LoginPage(LoginPage::Options{}));
        frame.navigator->push(new TermsPage);
        ok &= save(frame.root, folder, QStringLiteral("terms"), 30);
    }
    {
        // The number is handed over untidied, with outer spaces, an inner space and a dash, so the
        // picture shows what the screen makes of such a value. The coroutine callback finishes at
        // once and the other callback is empty, so the buttons lead nowhere.
        auto *locked = new StudentAccountLockedScreen(QStringLiteral(" 0770 123-4567 "), []() -> QCoro::Task<> { co_return; }, [] {});
        Frame frame(window, locked);
        wait(1400);
        ok &= save(frame.root, folder, QStringLiteral("locked-account"), 30);
    }
    {
        Frame frame(window, new BackendErrorPage(QStringLiteral("عنوان الخادم غير مضبوط في إعدادات البرنامج.")));
        ok &= save(frame.root, folder, QStringLiteral("start-error"), 30);
    }
    {
        // Declared before the Frame on purpose: locals are destroyed in reverse order, so the
        // source outlives the Frame that was given its address.
        OfflineSource offline;
        Frame frame(window, brandPage(), Frame::Place::Root, &offline);
        wait(400);
        ok &= save(frame.root, folder, QStringLiteral("brand-offline"), 30);
    }
    {
        Frame frame(window, brandPage());
        // The question is never answered. It stays open for the picture and nothing is sent.
        ConfirmSchoolSend::open(frame.root, QStringLiteral("سيتم إرسال الإشعار إلى جميع طلاب الشعبة. هل تريد المتابعة؟"));
        wait(50);
        ok &= save(frame.root, folder, QStringLiteral("confirm-send"), 30);
    }
    {
        Frame frame(window, brandPage());
        QString text;
        // Twelve copies of the sentence give the sheet a long text to lay out.
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("هذا نص طويل لإشعار من المدرسة يوضح تفاصيل النشاط القادم ومواعيده وما يحتاجه الطلاب من تحضيرات. ");
        FullTextSheet::open(frame.root, text, QStringLiteral("تفاصيل الإشعار"));
        wait(50);
        ok &= save(frame.root, folder, QStringLiteral("full-text-sheet"), 30);
    }
    {
        // The whole root as the program starts it: the splash over the first page, then the page once it has faded.
        SeftaAdminApp::Options options;
        options.attachToGlobalKey = false;
        // The gate normally decides what follows the splash; here it returns the sign-in page
        // directly, so no stored session is involved.
        options.gate = []() -> QWidget * { return new LoginPage(LoginPage::Options{}); };
        // The two pictures below are timed against this value. The first comes after about 1100
        // ms, while the 1500 ms splash is still up. The second comes 1000 ms later, at about 2100
        // ms, which leaves some 600 ms for the fade. Changing the splash time means changing both
        // waits.
        options.timings.splashMs = 1500;
        // This scene uses the program's own root instead of a Frame, so the size, the showing and
        // the saving are done on it directly.
        SeftaAdminApp root(options);
        root.resize(window);
        root.show();
        wait(1100);
        ok &= save(&root, folder, QStringLiteral("app-splash-running"), 30);
        wait(1000);
        ok &= save(&root, folder, QStringLiteral("app-first-page"), 30);
    }
    {
        Frame frame(window, new LoginPage(LoginPage::Options{}));
        ok &= save(frame.root, folder, QStringLiteral("login"), 30);
    }
    {
        LoginPage::Options add;
        add.addAccount = true;
        Frame frame(window, new LoginPage(add));
        ok &= save(frame.root, folder, QStringLiteral("login-add-account"), 30);
    }
    {
        auto *page = new ChangePasswordPage([] {}, [](QString) -> QCoro::Task<> { co_return; });
        Frame frame(window, page);
        // Both fields hold the same seven characters, so the error in the picture is not about two
        // entries that differ.
        page->newField()->setText(QStringLiteral("1234567"));
        page->repeatField()->setText(QStringLiteral("1234567"));
        // This is the page's own method, not the function that writes pictures. The callback that
        // would store the password returns at once, so nothing is changed anywhere.
        page->save();
        ok &= save(frame.root, folder, QStringLiteral("change-password"), 30);
    }
    {
        MemorySecureStorage store;
        // The store is swapped for the whole process. The earlier one is kept and put back at the
        // end of the block, before the local store is destroyed; otherwise the global pointer
        // would be left dangling.
        SecureStorage *previous = SecureStorage::setInstance(&store);
        // The third account has neither a name nor a school, so the list also shows an entry with
        // those parts missing.
        QList<SavedAccount> accounts;
        accounts << SavedAccount{QStringLiteral("u-1"), QStringLiteral("manager1@school.example"), QStringLiteral("x"),
                                 QStringLiteral("أحمد علي"), QStringLiteral("manager"), QStringLiteral("مدرسة النور")}
                 << SavedAccount{QStringLiteral("u-2"), QStringLiteral("teacher.sara"), QStringLiteral("x"),
                                 QStringLiteral("سارة حسن"), QStringLiteral("teacher"), QStringLiteral("مدرسة النور")}
                 << SavedAccount{QStringLiteral("u-3"), QStringLiteral("st.1001"), QStringLiteral("x"), QString(),
                                 QStringLiteral("student"), QString()};
        // The accounts are written under AccountManager's own key and in its own encoding, so the
        // switcher reads them as it would real ones. This has to happen before the switcher opens.
        store.entries.insert(AccountManager::kStorageKey, AccountManager::encode(accounts));
        Frame frame(window, new RoleWorkspacePlaceholderPage(QStringLiteral("manager"),
                                                             SeftaHomeContext{QJsonObject{{"fullName", "أحمد علي"},
                                                                                          {"username", "manager1"},
                                                                                          {"schoolName", "مدرسة النور"}},
                                                                              {}}));
        ok &= save(frame.root, folder, QStringLiteral("home-placeholder"), 30);
        // Opened on the same Frame after the home page has been saved, so the second picture shows
        // the sheet over that page.
        AccountSwitcherSheet::show(frame.navigator, std::nullopt);
        wait(300);
        ok &= save(frame.root, folder, QStringLiteral("account-switcher"), 30);
        SecureStorage::setInstance(previous);
    }
    {
        Frame frame(window, new SeftaNoAccessPage(QStringLiteral("Teacher"), []() -> QCoro::Task<> { co_return; }));
        ok &= save(frame.root, folder, QStringLiteral("no-access"), 30);
    }
    {
        // One widget gives both pictures: first as it starts, then after showProblem has turned it
        // into the problem panel.
        auto *loading = new SeftaGateLoading;
        Frame frame(window, loading);
        ok &= save(frame.root, folder, QStringLiteral("gate-loading"), 30);
        loading->showProblem(QStringLiteral("تعذر تحميل بيانات الحساب. تحقق من الاتصال ثم حاول مجددًا."), [] {},
                             []() -> QCoro::Task<> { co_return; });
        ok &= save(frame.root, folder, QStringLiteral("gate-problem"), 30);
    }
    // The screens laid out for every window size, at the default, the minimum and a large size: the sign-in page
    // (and after a failed sign-in, scrolled to its error), the password change with its error, the gate's problem
    // panel, the placeholder home, the choice dialog of four, the student forms with their multi-line fields and
    // the student search.
    for (const QSize size : {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)}) {
        // The size becomes part of the file name, for example "-480x400", so the three rounds do
        // not overwrite each other's pictures.
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        {
            auto *page = new LoginPage(LoginPage::Options{});
            Frame frame(size, page);
            ok &= save(frame.root, folder, QStringLiteral("sized-login") + suffix, 30);
            // Nothing has been typed, so this click is the failed sign-in whose error the second
            // picture shows.
            page->signInButton()->click();
            wait(200);
            // In the smallest window the button and the error near it can lie below the visible
            // part. findChild returns null when the page has no scroll area, and then there is
            // nothing to scroll.
            if (auto *scroll = page->findChild<QScrollArea *>())
                scroll->ensureWidgetVisible(page->signInButton());
            ok &= save(frame.root, folder, QStringLiteral("sized-login-error") + suffix, 30);
        }
        {
            auto *page = new ChangePasswordPage([] {}, [](QString) -> QCoro::Task<> { co_return; });
            Frame frame(size, page);
            page->newField()->setText(QStringLiteral("1234567"));
            page->repeatField()->setText(QStringLiteral("1234567"));
            page->save();
            ok &= save(frame.root, folder, QStringLiteral("sized-change-password") + suffix, 30);
        }
        {
            auto *loading = new SeftaGateLoading;
            Frame frame(size, loading);
            loading->showProblem(QStringLiteral("تعذر تحميل بيانات الحساب. تحقق من الاتصال ثم حاول مجددًا."), [] {},
                                 []() -> QCoro::Task<> { co_return; });
            ok &= save(frame.root, folder, QStringLiteral("sized-gate-problem") + suffix, 30);
        }
        {
            Frame frame(size, new RoleWorkspacePlaceholderPage(QStringLiteral("manager"),
                                                               SeftaHomeContext{QJsonObject{{"fullName", "أحمد علي"},
                                                                                            {"username", "manager1"},
                                                                                            {"schoolName", "مدرسة النور"}},
                                                                                {}}));
            ok &= save(frame.root, folder, QStringLiteral("sized-home-placeholder") + suffix, 30);
        }
        {
            auto *page = kitPage();
            Frame frame(size, page);
            SeftaChoiceDialogSpec choice;
            choice.title = QStringLiteral("نقل الطالب");
            choice.message = QStringLiteral("اختر الشعبة التي سينتقل إليها الطالب مع سجل درجاته وحضوره.");
            // The four entries differ on purpose: text alone, text with an icon, a full section
            // passed as false in its third field, and a removal with the extra flag set. The
            // fields are positional, so their order must match the spec's.
            choice.choices = {{QStringLiteral("الشعبة أ")}, {QStringLiteral("الشعبة ب"), SeftaIcon::School},
                              {QStringLiteral("الشعبة ج (ممتلئة)"), std::nullopt, false},
                              {QStringLiteral("حذف من الصف"), std::nullopt, true, true}};
            SeftaChoiceDialog::open(page, choice);
            ok &= save(frame.root, folder, QStringLiteral("sized-kit-choice") + suffix, 30);
        }
        {
            // The section and the student are shared by the edit scenes and the search below. The
            // address and the note contain line breaks, so the multi-line fields have two lines to
            // show.
            const QJsonObject section{{"schoolName", "مدرسة النور الأهلية"}, {"gradeName", "الخامس الابتدائي"}, {"name", "أ"}};
            const QJsonObject student{{"_documentId", "st-1"}, {"fullName", "عبد الله كاظم علي"}, {"schoolId", "school-1"},
                                      {"gradeName", "الخامس الابتدائي"}, {"sectionId", "sec-1"}, {"phone", "07701234567"},
                                      {"address", "بغداد — الكرادة\nشارع 62"}, {"note", "مجتهد جدا\nيحتاج متابعة في الإملاء"}};
            {
                Frame frame(size, new AddEditStudentPage(QStringLiteral("sec-1"), QStringLiteral("الخامس / أ"), section,
                                                         QStringLiteral("st-1"), student));
                ok &= save(frame.root, folder, QStringLiteral("sized-student-edit") + suffix, 30);
            }
            {
                // A message on the bar while the form's save button is at the bottom of the window.
                auto *page = new AddEditStudentPage(QStringLiteral("sec-1"), QStringLiteral("الخامس / أ"), section,
                                                    QStringLiteral("st-1"), student);
                Frame frame(size, page);
                // The page is already in its Frame when the message is shown, so the bar and the
                // form's save button appear in one picture.
                SeftaMessageBar::show(page, QStringLiteral("تعذر حفظ بيانات الطالب: لا يوجد اتصال بالخادم"), 60000);
                ok &= save(frame.root, folder, QStringLiteral("sized-student-edit-message") + suffix, 30);
            }
            {
                Frame frame(size, new ManagerStudentEditMovePage({QStringLiteral("school-1")}, student));
                wait(100);
                ok &= save(frame.root, folder, QStringLiteral("sized-student-edit-move") + suffix, 30);
            }
            {
                auto *page = kitPage();
                Frame frame(size, page);
                // The loader returns the one student without suspending, so its capture is read
                // while the lambda still exists. If a co_await were put before that read, the
                // capture would have to be kept alive in another way, since a coroutine does not
                // copy its lambda's captures.
                showSeftaStudentSearch(page, [student]() -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>{student}; });
                wait(100);
                ok &= save(frame.root, folder, QStringLiteral("sized-student-search") + suffix, 30);
                // The search is closed while its page still exists. There may be no modal on top,
                // so the pointer is checked first.
                if (SeftaModal *modal = frame.navigator->topModal())
                    modal->done();
            }
        }
    }
    // The page every route without its page yet opens, at the three window sizes.
    for (const QSize size : {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)}) {
        Frame frame(size, SeftaRoutes::notAvailablePage(QStringLiteral("screens.not_available")));
        ok &= save(frame.root, folder,
                   QStringLiteral("not-available-%1x%2").arg(size.width()).arg(size.height()), 30);
    }
    // The page kit at a desktop and a narrow size: a kit page with a message on its bar, the same page under the
    // destructive confirm dialog, a text prompt that refused its answer and a choice dialog; a PDF page on the kit.
    for (const QSize size : {QSize(1280, 720), QSize(480, 400)}) {
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        {
            // One page serves all four kit pictures in this block. The first two modals are ended
            // with done() before the next opens, as they would otherwise pile up in the pictures;
            // the last one goes with the Frame.
            auto *page = kitPage();
            Frame frame(size, page);
            SeftaMessageBar::show(page, QStringLiteral("تم حفظ بيانات الطالب"), 60000);
            ok &= save(frame.root, folder, QStringLiteral("kit-page") + suffix, 30);
            // The four texts are positional: title, question, the cancelling answer and the
            // confirming one.
            SeftaConfirmDialogSpec question{QStringLiteral("حذف الطالب"),
                                            QStringLiteral("سيُخفى الطالب من الإدارة مع الاحتفاظ بسجله المالي. هل تريد المتابعة؟"),
                                            QStringLiteral("إلغاء"), QStringLiteral("حذف")};
            question.destructive = true;
            SeftaModal *modal = SeftaConfirmDialog::open(page, question);
            ok &= save(frame.root, folder, QStringLiteral("kit-confirm-destructive") + suffix, 30);
            modal->done();
            SeftaTextPromptSpec prompt;
            prompt.title = QStringLiteral("رقم هاتف ولي الأمر");
            prompt.label = QStringLiteral("رقم الهاتف");
            // The check returns a message whatever is typed, so the click on confirm below is
            // refused and the prompt stays open with its error.
            prompt.check = [](const QString &) { return QStringLiteral("اكتب رقم هاتف صحيحاً"); };
            prompt.initialText = QStringLiteral("12345");
            modal = SeftaTextPrompt::open(page, prompt);
            // The button is found by its object name. If that name changes, the click is skipped
            // without a failure, and the picture shows the prompt before any refusal.
            if (auto *confirm = modal->content()->findChild<QPushButton *>(QStringLiteral("confirm")))
                confirm->click();
            ok &= save(frame.root, folder, QStringLiteral("kit-text-prompt") + suffix, 30);
            modal->done();
            SeftaChoiceDialogSpec choice;
            choice.title = QStringLiteral("نقل الطالب");
            choice.message = QStringLiteral("اختر الشعبة الجديدة");
            choice.choices = {{QStringLiteral("الشعبة أ")}, {QStringLiteral("الشعبة ب"), SeftaIcon::School},
                              {QStringLiteral("الشعبة ج (ممتلئة)"), std::nullopt, false}, {QStringLiteral("حذف من الصف"), std::nullopt, true, true}};
            SeftaChoiceDialog::open(page, choice);
            ok &= save(frame.root, folder, QStringLiteral("kit-choice") + suffix, 30);
        }
        {
            auto *page = new ManagerPdfCenterPage(QStringLiteral("school-1"), QStringLiteral("مدرسة النور الأهلية"));
            Frame frame(size, page);
            SeftaMessageBar::show(page, QStringLiteral("تم حفظ ملف PDF"), 60000);
            ok &= save(frame.root, folder, QStringLiteral("kit-pdf-center") + suffix, 30);
        }
    }
    {
        // This is the widest window drawn. It is also the width at which test_theme.cpp expects a
        // 1440 px content with 280 px of backdrop on both sides.
        Frame frame(QSize(2000, 800), new LoginPage(LoginPage::Options{}));
        ok &= save(frame.root, folder, QStringLiteral("wide-window"), 30);
    }
    // The manager's and the monitor's homes with one school, several schools and none, at a desktop size and a small
    // window; their school records come from a stream fed here.
    {
        using Rows = QList<QJsonObject>;
        // A school record here has just its document id and its name.
        auto schoolRow = [](const QString &id, const QString &name) {
            return QJsonObject{{"_documentId", id}, {"name", name}};
        };
        const Rows all{schoolRow("s1", "مدرسة النور الأهلية"), schoolRow("s2", "ثانوية الرواد للبنين"),
                       schoolRow("s3", "متوسطة الأمل للبنات")};
        struct Case
        {
            QString name;
            QStringList ids;
        };
        // The ids go into the profile of the signed-in person. "gone" matches none of the three
        // schools, so the last case is a person whose profile names a school that does not exist,
        // not one with an empty list.
        const QList<Case> cases{{"one-school", {"s1"}}, {"schools", {"s1", "s2", "s3"}}, {"no-school", {"gone"}}};
        // Three homes are drawn for each case, so three sizes and three cases give 27 pictures.
        // The four pages after the inner loop do not depend on the case and are drawn once per
        // size.
        for (const QSize size : {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)}) {
            const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            for (const Case &c : cases) {
                {
                    // The core is the feeding end of the stream. The block and the source lambda
                    // share it, so rows can be added after the page has been built.
                    auto core = std::make_shared<LiveStreamCore<Rows>>();
                    ManagerHomePage::Sources sources;
                    sources.schools = [core] { return LiveStream<Rows>(core); };
                    sources.signedInEmail = QStringLiteral("manager1@school.example");
                    const QJsonObject profile{{"fullName", "أحمد علي"}, {"schoolIds", QJsonArray::fromStringList(c.ids)}};
                    auto *page = new ManagerHomePage(SeftaHomeContext{profile, {}}, sources);
                    Frame frame(size, page);
                    // The rows are added when the page is already in its Frame. All three schools
                    // are sent in every case, so the difference between the pictures comes from
                    // the profile's ids alone.
                    core->add(all);
                    wait(600);
                    ok &= save(frame.root, folder, QStringLiteral("manager-home-") + c.name + suffix, 30);
                }
                {
                    auto core = std::make_shared<LiveStreamCore<Rows>>();
                    MonitorHomePage::Sources sources;
                    sources.schools = [core] { return LiveStream<Rows>(core); };
                    // The monitor's page is told who is signed in by uid, where the manager's page
                    // above takes an e-mail address.
                    sources.signedInUid = QStringLiteral("monitor-1");
                    const QJsonObject profile{{"fullName", "سارة حسن"}, {"monitorInvestorName", "مجموعة النور التعليمية"},
                                              {"schoolIds", QJsonArray::fromStringList(c.ids)}};
                    auto *page = new MonitorHomePage(SeftaHomeContext{profile, {}}, sources);
                    Frame frame(size, page);
                    core->add(all);
                    wait(600);
                    ok &= save(frame.root, folder, QStringLiteral("monitor-home-") + c.name + suffix, 30);
                }
                {
                    const QJsonObject profile{{"fullName", "عبد الله الحسني"}, {"schoolIds", QJsonArray::fromStringList(c.ids)}};
                    auto refunds = std::make_shared<LiveStreamCore<QJsonValue>>();
                    auto *page = new FounderHomePage(
                        SeftaHomeContext{profile, {}},
                        [all](QStringList ids) -> QCoro::Task<Rows> {
                            // This loader does the selecting itself, unlike the streams above: it
                            // keeps the rows whose id was asked for, in the order of the full
                            // list. {"s1"} gives one row and {"gone"} gives an empty list.
                            Rows found;
                            for (const QJsonObject &s : all)
                                if (ids.contains(s.value(QStringLiteral("_documentId")).toString()))
                                    found << s;
                            co_return found;
                        },
                        [refunds](QStringList) { return LiveStream<QJsonValue>(refunds); });
                    Frame frame(size, page);
                    // The refunds are keyed by school id: one refund of 150000 for s1. The same
                    // value is sent in the no-school case, where s1 is not among the person's ids.
                    refunds->add(QJsonObject{{"s1", QJsonObject{{"count", 1}, {"amount", 150000}}}});
                    wait(600);
                    ok &= save(frame.root, folder, QStringLiteral("founder-home-") + c.name + suffix, 30);
                }
            }
            {
                auto *page = new FounderAccountingSchoolsPage(all, QStringLiteral("founder-1"));
                Frame frame(size, page);
                wait(300);
                ok &= save(frame.root, folder, QStringLiteral("founder-register") + suffix, 30);
            }
            {
                // The ids asked for are ignored and three students come back: one fully paid, one
                // partly paid and one who has paid nothing. For s1 that is 1650000 paid of
                // 2500000, with 850000 left; for s2 it is 0 of 900000. s3 has no students, so a
                // school without figures is covered too.
                auto *page = new FounderFinancialSummaryPage(all, QStringLiteral("founder-1"), [](QStringList) -> QCoro::Task<Rows> {
                    co_return Rows{QJsonObject{{"schoolId", "s1"}, {"tuitionFee", 1250000}, {"tuitionPaid", 1250000}},
                                   QJsonObject{{"schoolId", "s1"}, {"tuitionFee", 1250000}, {"tuitionPaid", 400000}},
                                   QJsonObject{{"schoolId", "s2"}, {"tuitionFee", 900000}, {"tuitionPaid", 0}}};
                });
                Frame frame(size, page);
                wait(300);
                ok &= save(frame.root, folder, QStringLiteral("founder-financial-summary") + suffix, 30);
            }
            {
                auto deletions = std::make_shared<LiveStreamCore<Rows>>();
                auto *page = new MonitorDeletedPaymentsPage({"s1", "s2"}, [deletions](QStringList, int) { return LiveStream<Rows>(deletions); });
                Frame frame(size, page);
                // The first record is complete. The second has no grade, section or description,
                // and names the person who deleted it by uid alone, so the picture shows how the
                // page copes with the gaps.
                deletions->add(Rows{
                    QJsonObject{{"schoolId", "s1"}, {"amount", 250000}, {"studentName", "علي حسين عبد الله"},
                                {"schoolName", "مدرسة النور الأهلية"}, {"gradeName", "الأول المتوسط"}, {"sectionName", "أ"},
                                {"description", "دفعة مكررة"}, {"deletedByName", "سعاد كريم"}, {"deletedAt", "2026-12-14T09:30:00Z"}},
                    QJsonObject{{"schoolId", "s2"}, {"amount", 100000}, {"studentName", "زينب محمد"}, {"schoolName", "ثانوية الرواد"},
                                {"deletedByUid", "u-7"}, {"deletedAt", "2026-12-10T12:00:00Z"}}});
                wait(300);
                ok &= save(frame.root, folder, QStringLiteral("founder-deleted-payments") + suffix, 30);
            }
            {
                // The four sources stand in for the backend, and each ignores the ids or sections
                // it is asked for.
                InvestorSuccessRatesPage::Sources sources;
                sources.teachers = [](QStringList) -> QCoro::Task<Rows> {
                    // A small helper for one teaching assignment, which ties a teacher to a
                    // school, a section, a subject and a grade.
                    const auto a = [](const char *school, const char *section, const char *subject, const char *grade) {
                        return QJsonObject{{"schoolId", school}, {"sectionId", section}, {"subject", subject}, {"gradeName", grade}};
                    };
                    // t1 teaches one subject in two sections of s1, and t2 teaches one section of
                    // s2. Marks are supplied below for sec1 and sec2, so t2 is the teacher without
                    // any.
                    co_return Rows{QJsonObject{{"id", "t1"}, {"fullName", "زينب علي حسن"},
                                               {"assignments", QJsonArray{a("s1", "sec1", "الرياضيات", "الأول المتوسط"),
                                                                          a("s1", "sec2", "الرياضيات", "الثاني المتوسط")}}},
                                   QJsonObject{{"id", "t2"}, {"fullName", "أحمد كريم"},
                                               {"assignments", QJsonArray{a("s2", "sec3", "اللغة العربية", "الرابع العلمي")}}}};
                };
                sources.grades = [](QStringList) -> QCoro::Task<Rows> { co_return Rows{}; };
                sources.schools = [all](QStringList) -> QCoro::Task<Rows> { co_return seftaCopy(all); };
                sources.marksOfSections = [](QStringList) -> QCoro::Task<Rows> {
                    Rows rows;
                    // Odd rows go to sec1 and even rows to sec2, six each. The first month runs
                    // from 30 to 96 (30 + 11 * 6) and the second from 45 to 78 (45 + 11 * 3), so
                    // marks spread from low to high while none passes 100. The subject must match
                    // the text in t1's assignments.
                    for (int i = 0; i < 12; ++i)
                        rows << QJsonObject{{"sectionId", i % 2 ? "sec1" : "sec2"}, {"subjectName", "الرياضيات"},
                                            {"marks", QJsonObject{{"f1Month1", 30 + i * 6}, {"f1Month2", 45 + i * 3}, {"midYear", 70}}}};
                    co_return rows;
                };
                auto *page = new InvestorSuccessRatesPage({"s1", "s2"}, sources);
                Frame frame(size, page);
                wait(300);
                // The list is checked because first() must not be called on an empty one. Without
                // cards the picture is still taken, just with nothing opened.
                if (!page->cards().isEmpty())
                    page->cards().first()->setOpen(true);
                wait(100);
                ok &= save(frame.root, folder, QStringLiteral("founder-success-rates") + suffix, 30);
            }
        }
        {
            // The chooser of a one-school tile with several schools.
            auto core = std::make_shared<LiveStreamCore<Rows>>();
            ManagerHomePage::Sources sources;
            sources.schools = [core] { return LiveStream<Rows>(core); };
            sources.signedInEmail = QStringLiteral("manager1@school.example");
            auto *page = new ManagerHomePage(
                SeftaHomeContext{QJsonObject{{"fullName", "أحمد علي"}, {"schoolIds", QJsonArray{"s1", "s2", "s3"}}}, {}}, sources);
            Frame frame(QSize(1280, 720), page);
            // The schools are fed in before the tile is activated, since the chooser needs several
            // of them to offer.
            core->add(all);
            // Relies on the page having at least one tile and on the first being a one-school
            // tile; if the order of the tiles changes, this picture changes with it.
            page->tiles().first()->activate();
            wait(400);
            // The size in this name is written by hand and has to be kept in step with the Frame
            // above.
            ok &= save(frame.root, folder, QStringLiteral("manager-home-chooser-1280x720"), 30);
        }
    }
    // Zero means that every picture was saved, so a calling script can tell a complete set from a
    // partial one.
    return ok ? 0 : 1;
}
