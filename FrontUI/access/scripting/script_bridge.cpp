/*
 * Sends a subroutine event naming a handler to a script object in this process and turns the
 * result back into a value. Every throwing variant ends in executeHandlerWithParametersFromArray.
 * That function converts the parameter list with aeDescriptorValue, sends it through
 * dwqExecuteWithoutTranslationHandler and raises any script error through dwqHandleASError. The
 * error-pointer variants wrap that same call and catch only the script-error exception, turning it
 * into a stored dictionary and an absent value.
 */
#include "FrontUI/access/scripting/script_bridge.h"

#include "FrontUI/access/scripting/script_translation.h"

#include <unistd.h>

namespace velmora::access {

BridgeException::BridgeException(const char* name, const QString& reason, QVariantMap userInfo)
    : name_(name), reason_(reason), userInfo_(std::move(userInfo)), what_(reason.toUtf8()) {}

std::optional<osa::Descriptor>
dwqExecuteWithoutTranslationHandler(osa::Script& script, const QString& handlerName,
                                    QVariantMap* error, const osa::Descriptor& parameters) {
    // The event goes to the script object inside this process.
    const qint32 pid = qint32(getpid());
    // The process id is carried as its four raw bytes in host byte order.
    const osa::Descriptor target(osa::kProcessID,
                                 QByteArray(reinterpret_cast<const char*>(&pid), sizeof pid));
    osa::Descriptor event = osa::Descriptor::appleEventWithEventClass(
        osa::kScriptSuite, osa::kSubroutineEvent, target, -1, 0);
    event.setParamDescriptor(osa::Descriptor::descriptorWithString(handlerName.toLower()),
                             osa::kSubroutineName);
    // All parameters travel together as one list in the direct object; with no parameters that
    // list is empty.
    event.setParamDescriptor(parameters, osa::kDirectObject);
    return script.executeAppleEvent(event, error);
}

void dwqHandleASError(const QVariantMap* errorInfo) {
    if (!errorInfo) {
        return;
    }
    QString reason;
    // The reason is chosen from the first entry present: the script's error message, then the
    // brief message, then the error number, then a fixed text.
    if (const QVariant message = errorInfo->value(QLatin1String(osa::kErrorMessageKey));
        message.isValid()) {
        reason = message.toString();
    } else if (const QVariant brief =
                   errorInfo->value(QStringLiteral("NSAppleScriptErrorBriefMessage"));
               brief.isValid()) {
        reason = brief.toString();
    } else if (const QVariant number = errorInfo->value(QLatin1String(osa::kErrorNumberKey));
               number.isValid()) {
        reason = QStringLiteral("Error number %1.").arg(number.toString());
    } else {
        reason = QStringLiteral("AppleScript error, no further info.");
    }
    // Any non-null dictionary throws, even an empty one, which gets the fixed text. The whole
    // dictionary always goes along as userInfo.
    throw BridgeException(kScriptExceptionName, reason, *errorInfo);
}

QVariant executeHandlerWithParametersFromArray(osa::Script& script, const QString& handlerName,
                                               const QVariantList& parameters) {
    QVariantMap errorInfo;
    const auto result = dwqExecuteWithoutTranslationHandler(
        script, handlerName, &errorInfo, aeDescriptorValue(QVariant(parameters)));
    // When the send fails, errorInfo is non-null and dwqHandleASError throws, so the dereference
    // below is reached only with a result.
    if (!result) {
        dwqHandleASError(&errorInfo);
    }
    // The result goes through the conversion table; a descriptor of a type without a handler comes
    // back wrapped as a descriptor value.
    return objCObjectValue(*result);
}

QVariant executeHandler(osa::Script& script, const QString& handlerName) {
    return executeHandlerWithParametersFromArray(script, handlerName, {});
}

QVariant executeHandlerWithParameter(osa::Script& script, const QString& handlerName,
                                     const QVariant& parameter) {
    // Only this single-parameter form rejects an invalid value. The list forms pass it on, and
    // aeDescriptorValue sends it as null.
    if (!parameter.isValid()) {
        throw BridgeException(kInvalidArgumentName, QStringLiteral("Parameter cannot be nil."));
    }
    return executeHandlerWithParametersFromArray(script, handlerName, {parameter});
}

QVariant executeHandlerWithParameters(osa::Script& script, const QString& handlerName,
                                      std::initializer_list<QVariant> parameters) {
    return executeHandlerWithParametersFromArray(script, handlerName, QVariantList(parameters));
}

QVariant executeHandlerErrorWithParametersFromArray(osa::Script& script, const QString& handlerName,
                                                    QVariantMap* error,
                                                    const QVariantList& parameters) {
    try {
        return executeHandlerWithParametersFromArray(script, handlerName, parameters);
    } catch (const BridgeException& e) {
        // Conversion and invalid-argument exceptions are rethrown unchanged; only the script error
        // becomes a return value.
        if (e.name() != QLatin1String(kScriptExceptionName)) {
            throw;
        }
        if (error) {
            *error = e.userInfo();
        }
        // The caller cannot tell this absent value from a handler result that also converted to an
        // invalid QVariant, such as a null string; only the error dictionary tells them apart.
        return QVariant();
    }
}

QVariant executeHandler(osa::Script& script, const QString& handlerName, QVariantMap* error) {
    return executeHandlerErrorWithParametersFromArray(script, handlerName, error, {});
}

QVariant executeHandlerErrorWithParameter(osa::Script& script, const QString& handlerName,
                                          QVariantMap* error, const QVariant& parameter) {
    return executeHandlerErrorWithParametersFromArray(script, handlerName, error, {parameter});
}

QVariant executeHandlerErrorWithParameters(osa::Script& script, const QString& handlerName,
                                           QVariantMap* error,
                                           std::initializer_list<QVariant> parameters) {
    return executeHandlerErrorWithParametersFromArray(script, handlerName, error,
                                                      QVariantList(parameters));
}

} // namespace velmora::access
