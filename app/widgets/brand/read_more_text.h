#pragma once

#include "core/sefta_export.h"

#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class SeftaClampedText;

// A text cut to a number of lines with an ellipsis; only when it needs more lines at the available width does a small
// "قراءة المزيد" button appear under it, which runs the given action or else opens the whole text in FullTextSheet.
class SEFTA_APP_EXPORT ReadMoreText : public QWidget
{
    Q_OBJECT
public:
    static inline const QString readMoreLabel = QStringLiteral("قراءة المزيد");

    ReadMoreText(const QString &text, const QString &title, int maxLines = 3, std::optional<QFont> style = std::nullopt,
                 std::function<void()> onReadMore = {}, QWidget *parent = nullptr);

    SeftaClampedText *textWidget() const { return m_text; }
    QPushButton *readMoreButton() const { return m_button; }
    bool isReadMoreShown() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateButton(int width);

    QString m_fullText;
    QString m_title;
    SeftaClampedText *m_text = nullptr;
    QPushButton *m_button = nullptr;
    std::function<void()> m_onReadMore;
};
