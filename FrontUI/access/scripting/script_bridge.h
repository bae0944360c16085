#pragma once

// Calls a named handler of a script object with values as parameters and answers the
// handler's result as a value. The handler name is sent lower-cased. Callers hold
// "g_script_lock" around each call; the bridge takes no lock of its own.

#include "platform/osa/descriptor.h"
#include "platform/osa/script.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <initializer_list>
#include <optional>

namespace velmora::access {

inline constexpr const char* kScriptExceptionName = "DWQASException";
inline constexpr const char* kUnsupportedConversionName = "DWQUnsupportedAEDescriptorConversion";
inline constexpr const char* kInvalidArgumentName = "NSInvalidArgumentException";

// What the bridge throws: a name from the three above, a reason, and for a script error the
// script's error dictionary as userInfo.
class BridgeException : public std::exception {
public:
    BridgeException(const char* name, const QString& reason, QVariantMap userInfo = {});
    QString name() const { return QString::fromLatin1(name_); }
    const QString& reason() const { return reason_; }
    const QVariantMap& userInfo() const { return userInfo_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    const char* name_;
    QString reason_;
    QVariantMap userInfo_;
    QByteArray what_;
};

// Without an error pointer a script error throws "DWQASException".
QVariant executeHandler(osa::Script& script, const QString& handlerName);
// An absent (invalid) parameter throws "NSInvalidArgumentException" before anything is sent.
QVariant executeHandlerWithParameter(osa::Script& script, const QString& handlerName,
                                     const QVariant& parameter);
// Every value given is sent; an absent one goes as null rather than ending the list.
QVariant executeHandlerWithParameters(osa::Script& script, const QString& handlerName,
                                      std::initializer_list<QVariant> parameters);
QVariant executeHandlerWithParametersFromArray(osa::Script& script, const QString& handlerName,
                                               const QVariantList& parameters);

// With an error pointer a script error answers an absent value and stores the script's error
// dictionary (the pointer may be null); other exceptions still pass. The dictionary is written
// only on that error.
QVariant executeHandler(osa::Script& script, const QString& handlerName, QVariantMap* error);
QVariant executeHandlerErrorWithParameter(osa::Script& script, const QString& handlerName,
                                          QVariantMap* error, const QVariant& parameter);
QVariant executeHandlerErrorWithParameters(osa::Script& script, const QString& handlerName,
                                           QVariantMap* error,
                                           std::initializer_list<QVariant> parameters);
QVariant executeHandlerErrorWithParametersFromArray(osa::Script& script, const QString& handlerName,
                                                    QVariantMap* error,
                                                    const QVariantList& parameters);

// Sends the subroutine event with a ready list of parameters and answers the raw result;
// nothing, with the error dictionary stored, on a script error.
std::optional<osa::Descriptor>
dwqExecuteWithoutTranslationHandler(osa::Script& script, const QString& handlerName,
                                    QVariantMap* error, const osa::Descriptor& parameters);

// Throws "DWQASException" for an error dictionary; does nothing for none.
void dwqHandleASError(const QVariantMap* errorInfo);

} // namespace velmora::access
