#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QWidget;

// An image file chosen by the user: its bytes as read, and its file name (for messages).
struct SEFTA_APP_EXPORT ChosenImage
{
    QByteArray bytes;
    QString fileName;
};

// The picker of one image file (a school's logo and the like). The desktop one asks with the system's file dialog;
// tests put their own in its place (FixedImagePicker below).
class SEFTA_APP_EXPORT ImagePicker
{
public:
    // Files larger than this are refused before they are read.
    static constexpr qint64 maxFileBytes = 20 * 1024 * 1024;

    virtual ~ImagePicker() = default;
    // Nothing when no file was chosen. A file that cannot be read, or is too large, raises a SeftaError (format).
    virtual QCoro::Task<std::optional<ChosenImage>> pick(QWidget *context, QString title) = 0;
    // Several image files at once (lesson photos): an empty list when none was chosen. A picker without its own
    // answers with the one file of pick().
    virtual QCoro::Task<QList<ChosenImage>> pickMany(QWidget *context, QString title);

    static ImagePicker &instance();
    static void setInstance(std::unique_ptr<ImagePicker> picker);  // none restores the desktop one
};

// The test double: answers the given image (or nothing, as a cancelled dialog) and counts the questions.
class SEFTA_APP_EXPORT FixedImagePicker : public ImagePicker
{
public:
    explicit FixedImagePicker(std::optional<ChosenImage> answer) : m_answer(std::move(answer)) {}
    QCoro::Task<std::optional<ChosenImage>> pick(QWidget *context, QString title) override;
    int asked() const { return m_asked; }

private:
    std::optional<ChosenImage> m_answer;
    int m_asked = 0;
};
