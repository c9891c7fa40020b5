#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The links that reach a person: a message, a call, a mail, a web-mail compose page and a location
// page. Pure functions from texts to a URL; nothing when the input cannot give a usable one (the
// caller shows its own message). Link texts are built as strings and parsed once at the end.
namespace LinkRouter {

// "sms:" and the handle in global form: a leading "+" (only when the trimmed handle starts with
// it) and the number characters. Nothing for a blank handle, one holding "@" or one without any
// number character.
std::optional<QUrl> messagesURL(const QString &handle);
// "tel:" and the number characters of `number`, with a "+" kept only as its very first character.
// Nothing when no number character is left.
std::optional<QUrl> phoneURL(const QString &number);
// "mailto:" and the trimmed address, then "?subject=…&body=…" for the parts that are not empty.
// Nothing for a blank address or one holding "?", "#", "&", "%", "/", white space or a control
// character (they would add parameters or recipients); non-ASCII is percent-encoded as UTF-8.
std::optional<QUrl> mailURL(const QString &address, const std::optional<QString> &subject = std::nullopt,
                            const std::optional<QString> &body = std::nullopt);
// `urlTemplate` with every "{email}" replaced by the address percent-encoded as a query value,
// normalised as a typed web address.
std::optional<QUrl> gmailURL(const QString &urlTemplate, const QString &email);
// The stored location link, normalised as a typed web address.
std::optional<QUrl> findMyURL(const QString &link);

} // namespace LinkRouter
