#include "Pallo/Search/SearchViewModel.h"

SearchViewModel::SearchViewModel(AppEnvironment &env, QObject *parent) : QObject(parent), m_env(env) {}

void SearchViewModel::setQuery(const QString &query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    Q_EMIT queryChanged();
}
