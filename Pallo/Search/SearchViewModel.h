#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Profile/ProfileAction.h"
#include "Pallo/Search/SearchRowItem.h"
#include "Pallo/Search/SearchRowsModel.h"
#include "Pallo/Search/SearchServices.h"
#include "Pallo/Views/ThumbnailCache.h"
#include "PalloCore/AI/AITypes.h"
#include "PalloCore/Common/PositionsByID.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchEngine.h"
#include "PalloCore/Search/SearchIndex.h"
#include "PalloCore/Search/StalenessRanker.h"

#include "Pallo/Views/AIActivity.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What the selected search row leads to.
struct SearchTarget {
    enum class Kind { moment, profile, tag };
    Kind kind;
    QString id;
    friend bool operator==(const SearchTarget &, const SearchTarget &) = default;
};

// The state behind the panel's home screen: the query, the sections and their flat row list, the
// selected and hovered rows and the counter beside the query field. One per environment, created on
// first use (AppEnvironment::search()) over the services it hands over, and kept for the
// environment's life. Main thread.
//
// Every change of the query text is one search after a pause of `debounce` (40 ms): the ranking
// runs on a worker over copies of the index, and the result of a search that a newer text
// overtook is dropped (`generation`); a search still waiting does not start after a newer one.
// The index follows the profiles (the sync engine's data version): it is built on a worker, one
// build at a time, the next from the newest list (lists published meanwhile are skipped), and
// searches rank over the newest built index, so that no key waits for a build. A change of the
// data (a new index, a record, the stores the sections read) runs the query again; it never
// drops a search in flight, which shows its result and then runs once more, so that results keep
// coming while a large address book loads page after page.
//
// Until the user moves the selection (keys, pointer), it belongs to the best match: each applied
// result selects its first row (for the empty query the first recently opened person). A
// selection the user moved stays on its row while that row remains.
//
// Defined in four files: SearchViewModel.cpp (the query, searching, photos, selection and state),
// SearchViewModelSections.cpp (the rows a query shows), SearchViewModelAsk.cpp (Ask) and
// SearchViewModelKeys.cpp (the keys and what they do).
class SearchViewModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the environment")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(SearchRowsModel *rows READ rowsModel CONSTANT)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(QString hoveredID READ hoveredIDText NOTIFY hoveredIDChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)
    Q_PROPERTY(bool isShowingRanked READ isShowingRanked NOTIFY isShowingRankedChanged)
    Q_PROPERTY(QString countLabel READ countLabelText NOTIFY countsChanged)
    // The key hints of the footer: [{label, key}], keys as Linux names them.
    Q_PROPERTY(QVariantList footerHints READ footerHintsValue NOTIFY footerHintsChanged)
    // The address book's failure text while the sync engine is in its error state; empty otherwise.
    Q_PROPERTY(QString storeError READ storeError NOTIFY storeErrorChanged)
    // "Loading contacts… 12,000 of 50,000" while the address book is read in pages (the counts in
    // the locale's digits), "Loading contacts…" until the first page; empty once the first load
    // ended and while the address book has failed.
    Q_PROPERTY(QString loadingLine READ loadingLine NOTIFY loadingLineChanged)
    // Whether the selection was last moved by the keyboard (only then does the list scroll to it).
    Q_PROPERTY(bool keyboardSelection READ keyboardSelection NOTIFY selectedIDChanged)
    // The title of the first section; empty when there is none.
    // The rows' small photos, kept as long as the model.
    Q_PROPERTY(ThumbnailCache *thumbnails READ thumbnails CONSTANT)
    // The command bar's AI activity indicator (Ask at work, then where it was sent).
    Q_PROPERTY(AIActivity *activity READ activity CONSTANT)
    // The photo version photoFor() reads: a binding that calls photoFor() names it (and the
    // cache's revision) to follow a person's new photo.
    Q_PROPERTY(int photoVersion READ photoVersionValue NOTIFY photoVersionChanged)
    // Whether a change of the selected row is animated: only when the user moved it (keys,
    // pointer), not when a search while typing selected the best match.
    Q_PROPERTY(bool animatesSelection READ animatesSelection NOTIFY animatesSelectionChanged)
    // Whether the keyboard focus is on the selected row rather than in the query field: Up and
    // Down put it there, so that a screen reader follows the selection; typing, editing keys,
    // Escape, a new query and an empty list give it back to the field.
    Q_PROPERTY(bool focusInResults READ focusInResults NOTIFY focusInResultsChanged)

public:
    using Sections = QList<SearchSectionRows>;
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds defaultDebounce{40};
    static constexpr int justHappenedLimit = 3;
    static constexpr int starredLimit = 5;
    static constexpr int reachOutLimit = 3;
    static constexpr int lexicalLimit = 50;
    static constexpr int semanticLimit = 8;
    static constexpr double semanticThreshold = 0.45;

    explicit SearchViewModel(SearchServices services, std::chrono::milliseconds debounce = defaultDebounce,
                             Clock now = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~SearchViewModel() override;

    AIActivity *activity() { return &m_activity; }

    QString query() const { return m_query; }
    // A change of the text clears the selection and schedules a search after the debounce.
    void setQuery(const QString &query);

    const Sections &sections() const { return m_sections; }
    const QList<SearchRowItem> &flat() const { return m_flat; }
    SearchRowsModel *rowsModel() { return &m_rows; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    const std::optional<QString> &hoveredID() const { return m_hoveredID; }
    SelectionMode selectionMode() const { return m_selectionMode; }
    bool isSearching() const { return m_isSearching; }
    bool isAsking() const { return m_isAsking; }
    void setAsking(bool asking);
    bool isShowingRanked() const { return m_isShowingRanked; }
    std::optional<int> resultCount() const { return m_resultCount; }
    std::optional<int> tagCount() const { return m_tagCount; }

    // One search of `query` (the text given, not the property) after `delay`.
    void schedule(const QString &query, std::chrono::milliseconds delay);
    // One search now; its result is installed only if no newer search started meanwhile.
    [[nodiscard]] QCoro::Task<void> performSearch(QString query);
    // Installs `sections` as the result for `query`.
    void apply(const Sections &sections, const QString &query);
    // Takes the current profiles (the maps at once, the index once built), then searches the
    // query again.
    void reload();
    // The worker the lexical ranking runs on; tests hold it to keep a search in flight.
    QThreadPool &rankingPool() { return m_ranking; }
    // Drops the waiting search and any running one.
    void cancelPendingSearch();
    // Shows AI-ranked rows in place of the sections, until the next applied search.
    void showRanked(const QList<SearchRowItem> &rows);
    // Back from the ranked rows to the query's own sections.
    [[nodiscard]] QCoro::Task<void> exitRanked();

    // Ask: the AI service ranks at most `askLimit` people for the question in the query field;
    // its answer replaces the sections (ranked mode). Does nothing while AI is off, the question is
    // blank or an Ask is out. An answer to a question the user has since changed is dropped; one
    // that arrives after the people changed is dropped with an info banner; a failure shows the
    // service's text in a warning banner.
    [[nodiscard]] QCoro::Task<void> ask();
    // Whom Ask sends: the people on screen, then those whose memories share the most words with
    // the question, then everyone else (display-name order); without the cloud opt-outs when the
    // cloud provider is chosen; at most `askLimit`.
    QList<Profile> askCandidates() const;
    QList<SearchRowItem> rankedRows(const QList<RankedCandidate> &answer) const;
    std::optional<SearchRowItem> rankedRow(const RankedCandidate &candidate) const;
    static constexpr int askLimit = 40;
    // The banner of an answer dropped because the people changed while the question was out.
    static QString askOutdatedText();

    // The footer's hints as (label, key symbols): Navigate, Open, the primary action while a
    // person is selected, Actions, and Ask Pallo while AI is on and the query is not empty.
    QList<std::pair<QString, QString>> footerHints() const;
    // The same for QML, the keys as key caps show them ("Ctrl+Enter").
    QVariantList footerHintsValue() const;
    QString storeError() const;
    QString loadingLine() const;
    // The store notice's button: the diagnostics screen.
    Q_INVOKABLE void openDiagnostics();
    bool keyboardSelection() const { return m_selectionMode == SelectionMode::keyboard; }
    ThumbnailCache *thumbnails() { return &m_thumbnails; }
    qint64 photoVersion() const;
    // For bindings, which only need to see it change.
    int photoVersionValue() const { return int(photoVersion()); }
    bool animatesSelection() const { return m_animatesSelection; }
    bool focusInResults() const { return m_focusInResults; }
    // The keyboard goes back to the query field (the panel shown again, a focus request).
    Q_INVOKABLE void focusQueryField() { setFocusInResults(false); }
    // The thumbnail of that person at the current photo version, loading it when the cache has
    // none yet (`thumbnails.revision` rises when it arrives); empty while there is none.
    Q_INVOKABLE QByteArray photoFor(const QString &profileID);
    // The palette index of a circle's colour; 0 for a circle the catalog does not hold.
    Q_INVOKABLE int circleColorIndex(const QString &tagID) const;

    // By the keyboard: +1 down, -1 up, clamped, no wrap; with no selection Down takes the first
    // row and Up the last.
    Q_INVOKABLE void moveSelection(int delta);
    // The pointer entered the row `id` (none: it left) at `point` (none: a click follows). A pointer
    // that has not moved more than half a point since the last accepted hover (or since the screen
    // appeared) does not take the selection, whatever the mode: rows sliding under a resting
    // pointer must not steal the Return key.
    void hover(const std::optional<QString> &id, const std::optional<QPointF> &point);
    Q_INVOKABLE void hoverRow(const QString &id, QPointF point) { hover(id, point); }
    Q_INVOKABLE void leaveRow() { hover(std::nullopt, std::nullopt); }
    Q_INVOKABLE void pointRow(const QString &id) { hover(id, std::nullopt); }
    // The id of the row at `index` of the flat list; empty outside it.
    Q_INVOKABLE QString rowIDAt(int index) const
    {
        return index >= 0 && index < m_flat.size() ? m_flat.at(index).id : QString();
    }
    // Where the selected row is in the flat list; -1 without one.
    Q_INVOKABLE int selectedIndex() const;
    // The selected row's title; empty without one.
    Q_INVOKABLE QString selectedTitle() const
    {
        const SearchRowItem *row = findRow(m_selectedID);
        return row ? row->title : QString();
    }
    // Where the pointer rests when the screen appears: hovers there change nothing until it moves.
    Q_INVOKABLE void seedPointer(QPointF point) { m_lastPointer = point; }
    // The screen came on screen: the pointer's resting place is seeded (screen coordinates) and
    // the list rebuilt from the current profiles.
    Q_INVOKABLE void appeared();
    // Selects that contact's row now and after the next applied search.
    void reveal(const QString &profileID);

    std::optional<QString> selectedProfileID() const;
    std::optional<SearchTarget> target() const;
    // The contact id of the n-th starred person (1 to 5) that has a profile.
    std::optional<QString> starredProfileID(int position) const;
    std::optional<Profile> profile(const QString &contactID) const;
    // "3 results", "1 circle", or none.
    std::optional<QString> countLabel() const;

    // What the search screen's keys do; keys() binds them.
    enum class KeyAction {
        open,
        up,
        down,
        leave,
        ask,
        actions,
        newContact,
        capture,
        settings,
        message,
        call,
        mail,
        gmail,
        findMy,
        logInteraction,
        instagram,
        linkedin,
        starred1,
        starred2,
        starred3,
        starred4,
        starred5,
    };
    Q_ENUM(KeyAction)
    // The search screen's keys (its QML registers them at the screen priority). Only Ctrl among
    // the modifiers counts. Return, keypad Enter and Right open the selected row (also with
    // nothing selected: the query field never sees them); Up and Down move the selection; Escape
    // closes the overlay, else leaves the AI answer, else clears the query, else passes (the panel
    // hides). Ctrl+Enter asks Pallo, Ctrl+K opens the actions palette, Ctrl+H the new-contact
    // form, Ctrl+N quick capture, Ctrl+, the settings, Ctrl+1 to Ctrl+5 the starred people; on
    // the selected person Ctrl+M messages, Ctrl+P calls, Ctrl+E mails, Ctrl+G opens web mail,
    // Ctrl+F Find My, Ctrl+J logs an interaction, Ctrl+I and Ctrl+L open the first Instagram and
    // LinkedIn link. Up and Down put the keyboard focus on the selected row (focusInResults);
    // with it there, a key of the query field (isFieldKey) brings it back and passes on.
    static const KeyTable<KeyAction> &keys();
    // The cap of the key of the action named `action` ("close": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return keys().capNamed(action); }
    KeyResult handleKey(const KeyEvent &event) override;
    // Runs `action` on the selected person through that person's page model; pass without one.
    KeyResult performOnSelection(const ProfileAction &action);
    // Opens the selected person's first saved link of `kind`; pass without a person or a link.
    KeyResult openFirstLink(QuickLink::Kind kind);
    // Opens what the selected row leads to: a person's page (recorded as recently opened) or the
    // search for a circle.
    Q_INVOKABLE void openSelection();

    // What the list shows for a query text (as typed).
    [[nodiscard]] QCoro::Task<Sections> sections(QString query);
    Sections tagSections(const QString &name) const;
    Sections defaultSections() const;
    [[nodiscard]] QCoro::Task<Sections> resultSections(ParsedQuery query);
    ParsedQuery resolvingTagFilters(ParsedQuery query) const;
    SearchBoosts makeBoosts() const;
    QString reachOutSubtitle(const Profile &profile) const;

    // Whether the text is a circle query: "#" first and no whitespace anywhere.
    static bool isTagQuery(const QString &query);

Q_SIGNALS:
    void queryChanged();
    void sectionsChanged();
    void selectedIDChanged();
    void hoveredIDChanged();
    void isSearchingChanged();
    void isAskingChanged();
    void isShowingRankedChanged();
    void countsChanged();
    void footerHintsChanged();
    void storeErrorChanged();
    void loadingLineChanged();
    void photoVersionChanged();
    void animatesSelectionChanged();
    void focusInResultsChanged();
    // A search of `query` began ranking.
    void searchStarted(const QString &query);
    // A search's result was installed (for `query`).
    void applied(const QString &query);

private:
    void setSelectedID(const std::optional<QString> &id);
    // The query again, for a change of what it reads: at once, or after the search in flight.
    void rerun();
    // Builds the index of the current profiles unless a build runs (it then builds them next).
    void buildIndex();
    // Makes `index` the one searches rank over, and searches again.
    void installIndex(SearchIndex index);
    void setAnimatesSelection(bool animates);
    void setFocusInResults(bool inResults);
    // A key the query field takes (a typed character, an editing or caret key): with the focus
    // on a row it goes back to the field, which then receives the key.
    static bool isFieldKey(const KeyEvent &event);
    void setHoveredID(const std::optional<QString> &id);
    void setSearching(bool searching);
    void setShowingRanked(bool ranked);
    void setCounts(std::optional<int> results, std::optional<int> tags);
    void setFlat(const Sections &sections);
    const SearchRowItem *findRow(const std::optional<QString> &id) const;
    // The first listed profile of the contact as of the last reload; null when none. Valid until
    // the next reload.
    const Profile *findProfile(const QString &contactID) const;
    SearchRowItem personRow(const Profile &profile, SearchSection section) const;
    QString selectedIDText() const { return m_selectedID.value_or(QString()); }
    QString hoveredIDText() const { return m_hoveredID.value_or(QString()); }
    QString countLabelText() const { return countLabel().value_or(QString()); }
    [[nodiscard]] QCoro::Task<void> loadPhoto(Profile profile, ThumbnailCache::Key key);

    const SearchServices m_services;
    const std::chrono::milliseconds m_debounce;
    const Clock m_now;

    QString m_query;
    Sections m_sections;
    QList<SearchRowItem> m_flat;
    SearchRowsModel m_rows;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_hoveredID;
    SelectionMode m_selectionMode = SelectionMode::keyboard;
    bool m_animatesSelection = false;
    bool m_focusInResults = false;
    bool m_isSearching = false;
    bool m_isAsking = false;
    bool m_isShowingRanked = false;
    std::optional<int> m_resultCount;
    std::optional<int> m_tagCount;

    // The newest built index, which searches rank over, and the one being built (none while
    // no build runs); m_indexBehind: the profiles changed since the last build began.
    SearchIndex m_index;
    std::optional<SearchIndex> m_building;
    QFutureWatcher<void> m_buildWatcher;
    bool m_indexBehind = false;
    // The engine's list as of the last reload and where each id first appears (both shared with
    // the engine).
    QList<Profile> m_profiles;
    PositionsByID m_positionByID; // of m_profiles
    // When each person of m_profiles was last contacted, for the ranking's boosts: worked out on
    // the ranking worker right after a reload, kept until the next reload.
    struct ContactDates {
        QList<Profile> profiles;
        std::optional<QHash<QString, QDateTime>> dates; // the ranking worker's alone
        // The dates, worked out from the profiles the first time (the profiles then go). Ranking
        // worker only.
        const QHash<QString, QDateTime> &lastContacted();
    };
    std::shared_ptr<ContactDates> m_contactDates;
    // The "Reach out" ranking of the empty query, kept for as long as neither the profiles nor a
    // whole day since someone's last contact change it, and what ranking the same profiles again
    // needs (reading 10,000 people's timelines takes milliseconds).
    struct StaleRanking {
        StalenessRanker::Prepared prepared;
        qsizetype limit = 0;
        QDateTime rankedAt;
        QDateTime changesAt; // invalid: only the profiles change it
        QList<StaleProfile> ranking;
    };
    mutable std::optional<StaleRanking> m_staleRanking;
    QList<StaleProfile> staleRanking(qsizetype limit) const;
    QTimer m_pending;
    QString m_pendingQuery;
    quint64 m_generation = 0;
    // The search in flight (its generation; 0: none) and its text; whether it is to run again.
    quint64 m_runningGeneration = 0;
    QString m_runningQuery;
    bool m_rerunAfter = false;
    // The user moved the selection (or reveal() placed it): it stays on its row while the row
    // remains. Otherwise each applied result selects the best match.
    bool m_selectionChosen = false;
    std::optional<QString> m_anchorProfileID;
    std::optional<QPointF> m_lastPointer;
    QThreadPool m_ranking; // one worker: the lexical ranking
    ThumbnailCache m_thumbnails;
    QSet<ThumbnailCache::Key> m_loadingPhotos;
    AIActivity m_activity;
};
