#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>
#include <variant>

// What the actions palette acts on: the search screen (with its selected person, if any) or one
// person's page. Equal when the cases and payloads are equal.
struct ActionContext {
    struct Search {
        std::optional<QString> selectedProfileID;
        friend bool operator==(const Search &, const Search &) = default;
    };
    struct Profile {
        QString id;
        friend bool operator==(const Profile &, const Profile &) = default;
    };
    std::variant<Search, Profile> value;

    static ActionContext search(std::optional<QString> selectedProfileID)
    {
        return {Search{std::move(selectedProfileID)}};
    }
    static ActionContext profile(const QString &id) { return {Profile{id}}; }
    friend bool operator==(const ActionContext &, const ActionContext &) = default;
};

// A question put to the user on a confirmation card. Identified by `id`: two requests are equal
// when their ids are, whatever else they hold. Main thread.
struct ConfirmRequest {
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;
    QString confirmTitle;
    bool destructive = false;
    std::function<void()> onConfirm;

    friend bool operator==(const ConfirmRequest &a, const ConfirmRequest &b) { return a.id == b.id; }
};

// What covers the top screen: the actions palette for a context, or a confirmation card. Two
// overlays are equal when both are `actions` with equal contexts or both `confirm` with requests
// of the same id; an `actions` overlay never equals a `confirm` one.
class Overlay {
    Q_GADGET
    QML_VALUE_TYPE(overlay)
    Q_PROPERTY(bool isConfirm READ isConfirm)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString message READ message)
    Q_PROPERTY(QString confirmTitle READ confirmTitle)
    Q_PROPERTY(bool destructive READ destructive)
    Q_PROPERTY(QString requestID READ requestID)

public:
    struct Actions {
        ActionContext context;
        friend bool operator==(const Actions &, const Actions &) = default;
    };
    struct Confirm {
        ConfirmRequest request;
        friend bool operator==(const Confirm &, const Confirm &) = default;
    };

    Overlay() = default;
    static Overlay actions(ActionContext context) { return Overlay(Actions{std::move(context)}); }
    static Overlay confirm(ConfirmRequest request) { return Overlay(Confirm{std::move(request)}); }

    const std::variant<Actions, Confirm> &value() const { return m_value; }
    template <typename Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    // For QML: whether this is a confirmation card, and its texts (empty for the palette).
    bool isConfirm() const { return as<Confirm>() != nullptr; }
    QString title() const { return isConfirm() ? as<Confirm>()->request.title : QString(); }
    QString message() const { return isConfirm() ? as<Confirm>()->request.message : QString(); }
    QString confirmTitle() const { return isConfirm() ? as<Confirm>()->request.confirmTitle : QString(); }
    bool destructive() const { return isConfirm() && as<Confirm>()->request.destructive; }
    // The card's request id as upper-case text; empty for the palette.
    QString requestID() const
    {
        return isConfirm() ? as<Confirm>()->request.id.toString(QUuid::WithoutBraces).toUpper() : QString();
    }

    friend bool operator==(const Overlay &, const Overlay &) = default;

private:
    template <typename Case> explicit Overlay(Case value) : m_value(std::move(value)) {}

    std::variant<Actions, Confirm> m_value{Actions{ActionContext::search(std::nullopt)}};
};
