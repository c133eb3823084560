#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The error kinds of our own code. Every one carries the Arabic text that a page shows to the user as it is (a page
// may put a fixed prefix of its own in front of it); what() gives the same text in UTF-8 for logs.
class SeftaError : public std::exception
{
public:
    enum class Kind {
        State,    // the operation cannot be done in the present state (missing file, refused request, I/O failure)
        Argument, // a caller passed a value that the operation does not take
        Format,   // input that is not in the expected form (not a PDF, too large, unreadable data)
    };

    SeftaError(Kind kind, QString message) : _kind(kind), _message(std::move(message)), _utf8(_message.toUtf8()) {}

    static SeftaError state(const QString &message) { return SeftaError(Kind::State, message); }
    static SeftaError argument(const QString &message) { return SeftaError(Kind::Argument, message); }
    static SeftaError format(const QString &message) { return SeftaError(Kind::Format, message); }

    Kind kind() const noexcept { return _kind; }
    bool isFormat() const noexcept { return _kind == Kind::Format; }
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    Kind _kind;
    QString _message;
    QByteArray _utf8;
};
