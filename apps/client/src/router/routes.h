// Routes and locations: a route is a path pattern ("/procedures/:id") with the page it
// builds, child routes, guards and a page scope; a location (a URI) matches into a
// chain of levels, outermost first, and guards may send it elsewhere.
#pragma once

#include <QtCore/qmap.h>
#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace client {

class Scoped;
class ModuleContext;

using RouteParams = QMap<QString, QString>;

// A location: its uri (path and query) and the parameters its route levels bound.
struct RouteState {
  QUrl uri;
  RouteParams params;

  // The uri's query parameters, decoded; the last of a repeated name wins.
  QMap<QString, QString> query() const;
  RouteState copyWith(std::optional<QUrl> newUri, std::optional<RouteParams> newParams = {}) const;
  bool operator==(const RouteState&) const = default;
};

// Builds a route's page as a child of `parent`, so that the page can look up its
// scope, location and router from its constructor on.
using PageBuilder = std::function<QWidget*(QWidget* parent, const RouteState& state)>;
// A redirect path, or nothing to let the navigation through.
using Guard = std::function<std::optional<QString>(const RouteState& state)>;
// Registers a page's scoped objects.
using ScopeRegistration = std::function<void(Scoped& scoped)>;

struct ModularRoute;
using RoutePtr = std::shared_ptr<const ModularRoute>;

struct ModularRoute {
  QString path;
  PageBuilder builder;
  ScopeRegistration provide;
  std::vector<RoutePtr> children;
  std::vector<Guard> guards;
  // The feature paths enclosing the route's declaration, outermost first.
  QStringList features;
};

// One matched level: the route and the parameters it bound.
struct RouteLevel {
  RoutePtr route;
  RouteParams params;
};
using RouteChain = std::vector<RouteLevel>;

class RouteCollection {
 public:
  RouteCollection() = default;
  explicit RouteCollection(std::vector<RoutePtr> routes) : routes_(std::move(routes)) {}

  const std::vector<RoutePtr>& routes() const { return routes_; }
  // The chain of levels the uri's path matches (its query plays no part), or nothing.
  std::optional<RouteChain> match(const QUrl& uri) const;

 private:
  std::vector<RoutePtr> routes_;
};

// The non-empty segments of both paths joined behind one "/": "" and "/procedures"
// give "/procedures", "/a/" and "b" give "/a/b", and nothing at all gives "/".
QString joinedPath(const QString& first, const QString& second);

// Parses a path (with its query) as a location; a malformed one fails with
// RouterError carrying the parse error.
QUrl parseLocation(const QString& path);

// At most 8 rounds of guards over `state`: the first guard that redirects, from the
// outermost level inwards, starts the next round on its target; the 8th target is
// used without checking its guards. A location that matches nothing stops the rounds.
RouteState applyGuards(const RouteCollection& routes, RouteState state);

// A path that starts with "/" as it stands; otherwise resolved against the base's
// path taken as a folder (so "todo" from "/procedures" is "/procedures/todo"), "." and
// ".." applied, the reference's query kept and the base's dropped. A reference with
// no path keeps the base's path.
QUrl resolveRoute(const QString& path, const QUrl& base);

}  // namespace client
