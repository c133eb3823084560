#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

#include <exception>

// The errors our own code raises. Each carries the message a page may show as it is: an Arabic text
// for state, argument and format errors; for errors that come from the backend the server's own text.
// what() gives the same message in UTF-8, so an error reaching a log line still reads well.
class SEFTA_APP_EXPORT SeftaError : public std::exception
{
public:
    enum class Kind {
        State,     // the operation cannot run in the current state ("معرف المستند غير صالح.")
        Argument,  // a caller passed an invalid value
        Format,    // a file or text was rejected
        Backend,   // the REST service or a procedure refused or failed (see BackendError)
        Auth,      // the authentication service refused or failed (see AuthError)
        Function,  // a server function answered outside 200-299 or could not be reached (see FunctionError)
    };

    SeftaError(Kind kind, QString message);

    Kind kind() const noexcept { return m_kind; }
    bool isFormat() const noexcept { return m_kind == Kind::Format; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    static SeftaError state(const QString &message) { return SeftaError(Kind::State, message); }
    static SeftaError argument(const QString &message) { return SeftaError(Kind::Argument, message); }
    static SeftaError format(const QString &message) { return SeftaError(Kind::Format, message); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
};

// The text of an error caught as std::exception_ptr (stream errors travel that way): the message of
// our own errors, what() of any other standard exception, a fixed text otherwise.
QString seftaErrorMessage(const std::exception_ptr &error);
