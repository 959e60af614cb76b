/*
 * Turns location strings into matched chains of route levels and settles where a navigation ends
 * up. A path is split into segments and walked down the route tree, each level taking the segments
 * its pattern covers and handing the rest to its children. Guard rounds reuse that matching: each
 * redirect is parsed as a new location and matched again. Nothing here keeps state between calls.
 */
#include "router/routes.h"

#include <QtCore/qurlquery.h>

#include "router/injector.h"

namespace client {
namespace {

QStringList segmentsOf(const QString& encodedPath) {
  QStringList segments;
  // Splitting comes before decoding, so an encoded slash stays inside its segment: "/items/a%2Fb"
  // gives "items" and "a/b".
  for (const QString& part : encodedPath.split(u'/', Qt::SkipEmptyParts)) {
    segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
  }
  return segments;
}

std::optional<RouteChain> matchList(const std::vector<RoutePtr>& routes, const QStringList& segments,
                                    qsizetype from) {
  const qsizetype remaining = segments.size() - from;
  for (const RoutePtr& route : routes) {
    const QStringList pattern = route->path.split(u'/', Qt::SkipEmptyParts);
    // Also keeps segments[from + i] below in range. A "/" route has an empty pattern, so it takes
    // no segment and leaves them all to its children.
    if (pattern.size() > remaining) continue;
    RouteLevel level{route, {}};
    bool consumes = true;
    for (qsizetype i = 0; i < pattern.size() && consumes; ++i) {
      const QString& segment = segments[from + i];
      if (pattern[i].startsWith(u':')) {
        level.params.insert(pattern[i].mid(1), segment);
      } else {
        consumes = pattern[i] == segment;
      }
    }
    if (!consumes) continue;
    const qsizetype rest = from + pattern.size();
    if (rest == segments.size()) {
      RouteChain chain{std::move(level)};
      // With nothing left, a child whose pattern is empty, such as "/", still adds its level;
      // without one the chain ends here.
      if (!route->children.empty()) {
        if (auto below = matchList(route->children, segments, rest)) {
          chain.insert(chain.end(), below->begin(), below->end());
        }
      }
      return chain;
    }
    // A route that leaves segments its children cannot take is given up and the next sibling is
    // tried, so declaration order decides between routes that both fit.
    if (auto below = matchList(route->children, segments, rest)) {
      RouteChain chain{std::move(level)};
      chain.insert(chain.end(), below->begin(), below->end());
      return chain;
    }
  }
  return std::nullopt;
}

}  // namespace

QMap<QString, QString> RouteState::query() const {
  QMap<QString, QString> items;
  for (const auto& [name, value] : QUrlQuery(uri).queryItems(QUrl::FullyDecoded)) items.insert(name, value);
  return items;
}

RouteState RouteState::copyWith(std::optional<QUrl> newUri, std::optional<RouteParams> newParams) const {
  return RouteState{newUri ? *newUri : uri, newParams ? *newParams : params};
}

std::optional<RouteChain> RouteCollection::match(const QUrl& uri) const {
  return matchList(routes_, segmentsOf(uri.path(QUrl::FullyEncoded)), 0);
}

QString joinedPath(const QString& first, const QString& second) {
  QStringList segments = first.split(u'/', Qt::SkipEmptyParts);
  segments.append(second.split(u'/', Qt::SkipEmptyParts));
  return u'/' + segments.join(u'/');
}

QUrl parseLocation(const QString& path) {
  QUrl uri(path, QUrl::TolerantMode);
  // An empty path makes an invalid QUrl too, but resolveRoute() accepts it as a reference without
  // a path.
  if (!path.isEmpty() && !uri.isValid()) {
    throw RouterError("Invalid route path \"" + path.toStdString() + "\": " + uri.errorString().toStdString());
  }
  return uri;
}

RouteState applyGuards(const RouteCollection& routes, RouteState state) {
  constexpr int kMaxRedirects = 8;
  for (int redirects = 0; redirects < kMaxRedirects; ++redirects) {
    const std::optional<RouteChain> chain = routes.match(state.uri);
    if (!chain) return state;
    std::optional<QString> target;
    for (const RouteLevel& level : *chain) {
      for (const Guard& guard : level.route->guards) {
        target = guard(state);
        if (target) break;
      }
      if (target) break;
    }
    if (!target) return state;
    state = RouteState{parseLocation(*target), {}};
  }
  return state;
}

QUrl resolveRoute(const QString& path, const QUrl& base) {
  const QUrl reference = parseLocation(path);
  if (path.startsWith(u'/')) return reference;
  QString basePath = base.path(QUrl::FullyEncoded);
  if (basePath.isEmpty()) basePath = QStringLiteral("/");
  if (!reference.path().isEmpty() && !basePath.endsWith(u'/')) basePath += u'/';
  QUrl folder;
  folder.setPath(basePath, QUrl::TolerantMode);
  return folder.resolved(reference);
}

}  // namespace client
