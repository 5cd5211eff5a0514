/*
 * Runs a local HTTP server that answers sign-in, table, procedure and function requests from data
 * held in memory. A single route passes requests to handle, which checks the API key and
 * dispatches on the path. Sessions map issued tokens to an email, and that email leads to the user
 * id that decides which rows a caller may read or write. Writes go through handleWrite, which can
 * fail or hold them, and then upsertRow, which stamps sync rows and notifies the change listener.
 * Reads filter the same tables, and pullPage serves sync rows page by page in a fixed order.
 */
#include "support/fake_backend.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <algorithm>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// A QJsonDocument holds only an array or an object, so other values need the detour below. Null
// and undefined end up as an empty object.
QByteArray json(const QCborValue &value)
{
    const QJsonValue v = value.toJsonValue();
    // A procedure may answer a bare scalar (true, "true", 1); null keeps its old "{}".
    if (v.isBool() || v.isDouble() || v.isString()) {
        // The scalar is written as a one-element array and the brackets are cut off: [true] has 6
        // characters, and the 4 from index 1 are true.
        const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    }
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// A body that is empty, malformed or not a JSON object gives an empty map, so later lookups read
// as empty strings instead of failing.
QCborMap parse(const QByteArray &body) { return QCborMap::fromJsonObject(QJsonDocument::fromJson(body).object()); }

void answer(HttpTestReply &reply, int status, const QCborValue &body)
{
    reply.send(status, json(body), {{"Content-Type", "application/json"}});
}

QCborMap error(const QString &code, const QString &description)
{
    QCborMap map;
    map.insert(u"error"_s, code);
    map.insert(u"error_description"_s, description);
    return map;
}
} // namespace

FakeBackend::FakeBackend()
{
    // The handler captures this, so the backend has to stay at the address where it was
    // constructed.
    m_server.route("", u"/*"_s, [this](const HttpTestRequest &request, HttpTestReply &reply) { handle(request, reply); });
}

QString FakeBackend::url() const { return m_server.url(u"/"_s).toString(QUrl::StripTrailingSlash); }

// Users are keyed by email, so adding one again replaces the password and id. Tokens also point to
// the email, so those issued earlier then resolve to the new id.
void FakeBackend::addUser(const QString &email, const QString &password, const QString &id)
{
    m_users.insert(email, {password, id});
}

// Records both tokens before building the answer, so the session is usable at once. Earlier tokens
// of the same user stay valid. The email is not checked here: an unknown one gets a session with
// an empty user id.
QCborMap FakeBackend::issueSession(const QString &email)
{
    const User user = m_users.value(email);
    // The counter is shared with auth codes, token hashes and sign-up ids, so no value repeats: a
    // first session gets at-1 and rt-1, and a code issued next is code-2.
    ++m_serial;
    const QString access = u"at-"_s + QString::number(m_serial);
    const QString refresh = u"rt-"_s + QString::number(m_serial);
    m_accessTokens.insert(access, email);
    m_refreshTokens.insert(refresh, email);
    QCborMap userMap;
    userMap.insert(u"id"_s, user.id);
    userMap.insert(u"email"_s, email);
    userMap.insert(u"user_metadata"_s, m_metadata.value(email));
    QCborArray identities;
    // A user with no recorded providers counts as having the email identity alone.
    for (const QString &provider : m_identities.value(email, {u"email"_s})) {
        QCborMap identity;
        identity.insert(u"provider"_s, provider);
        identity.insert(u"user_id"_s, user.id);
        identities.append(identity);
    }
    userMap.insert(u"identities"_s, identities);
    QCborMap session;
    session.insert(u"access_token"_s, access);
    session.insert(u"token_type"_s, u"bearer"_s);
    session.insert(u"expires_in"_s, m_lifetime);
    session.insert(u"refresh_token"_s, refresh);
    session.insert(u"user"_s, userMap);
    return session;
}

// The code is good for one exchange in the pkce grant, where the verifier sent must hash to this
// challenge.
QString FakeBackend::issueAuthCode(const QString &email, const QString &codeChallenge)
{
    const QString code = u"code-"_s + QString::number(++m_serial);
    m_authCodes.insert(code, {email, codeChallenge});
    return code;
}

// The hash is redeemed once, at the verify path, for a session of this email.
QString FakeBackend::issueTokenHash(const QString &email)
{
    const QString hash = u"th-"_s + QString::number(++m_serial);
    m_tokenHashes.insert(hash, email);
    return hash;
}

// The password length is checked first, so a short password gets 422 even for a registered
// address. A new user is stored before the answer is chosen, and can therefore sign in with the
// password whether or not a session is returned.
void FakeBackend::handleSignUp(const QCborMap &body, HttpTestReply &reply)
{
    const QString email = body.value(u"email"_s).toString();
    const QString password = body.value(u"password"_s).toString();
    if (password.size() < 6)
        return answer(reply, 422, error(u"weak_password"_s, u"Password should be at least 6 characters."_s));
    QCborMap user;
    // The stored user and password stay as they are. The answer's id is made up from the counter,
    // so 7 gives a last group of 000000000007.
    if (m_users.contains(email)) {
        // As the hosted service answers a sign-up of a registered address when e-mail
        // confirmation is on: an obfuscated user without identities, and no session.
        user.insert(u"id"_s, QString(u"00000000-0000-0000-0000-"_s + QString::number(++m_serial).rightJustified(12, u'0')));
        user.insert(u"email"_s, email);
        user.insert(u"identities"_s, QCborArray());
        return answer(reply, 200, user);
    }
    const QString id = u"user-new-"_s + QString::number(++m_serial);
    addUser(email, password, id);
    // Has to precede issueSession, which copies this metadata into the session's user.
    m_metadata.insert(email, body.value(u"data"_s).toMap());
    if (m_signUpSession)
        return answer(reply, 200, issueSession(email));
    QCborMap identity;
    identity.insert(u"provider"_s, u"email"_s);
    identity.insert(u"user_id"_s, id);
    user.insert(u"id"_s, id);
    user.insert(u"email"_s, email);
    user.insert(u"identities"_s, QCborArray{identity});
    return answer(reply, 200, user);
}

// Gives the id of the signed-in user, or an empty string when there is no bearer token or the
// token was not issued here. Callers take the empty string to mean that nobody is signed in.
QString FakeBackend::userForToken(const HttpTestRequest &request) const
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return {};
    // The prefix with its space is 7 characters long.
    const QString email = m_accessTokens.value(QString::fromUtf8(auth.mid(7)));
    return email.isEmpty() ? QString() : m_users.value(email).id;
}

// The API key is checked before anything else, whatever the path. The order of the branches
// matters further down: the procedure path also starts with the table prefix, so it has to be
// tested first.
void FakeBackend::handle(const HttpTestRequest &request, HttpTestReply &reply)
{
    if (request.header("apikey") != kAnonKey)
        return answer(reply, 401, error(u"unauthorized"_s, u"No API key found in request"_s));
    const QString path = request.path;
    // Only object bodies survive this parse. handleWrite reads the raw body itself because table
    // writes may send an array.
    const QCborMap body = parse(request.body);

    if (path == u"/auth/v1/token") {
        const QString grant = request.query.queryItemValue(u"grant_type"_s);
        if (grant == u"password") {
            const QString email = body.value(u"email"_s).toString();
            // The separate check for the user matters: an unknown email yields a default user
            // whose empty password would equal an empty one in the request.
            if (!m_users.contains(email) || m_users.value(email).password != body.value(u"password"_s).toString())
                return answer(reply, 400, error(u"invalid_grant"_s, u"Invalid login credentials"_s));
            return answer(reply, 200, issueSession(email));
        }
        if (grant == u"refresh_token") {
            // Counted before the token is looked at, so refused refreshes are included.
            ++m_refreshCount;
            // Taking the token out makes it good for one use. A second refresh with the same token
            // gets 400.
            const QString email = m_refreshTokens.take(body.value(u"refresh_token"_s).toString());
            if (email.isEmpty())
                return answer(reply, 400, error(u"invalid_grant"_s, u"Invalid Refresh Token: Refresh Token Not Found"_s));
            // The session is issued before any delay, so the old token is already spent and the
            // new ones already work while the answer is still pending.
            const QCborMap session = issueSession(email);
            if (m_refreshDelayMs <= 0)
                return answer(reply, 200, session);
            // The reply may be gone before the timer fires. As the timer's context object it
            // cancels the call when destroyed, and the guarded pointer is checked again before
            // use.
            QPointer<HttpTestReply> later(&reply);
            QTimer::singleShot(m_refreshDelayMs, &reply, [later, session] {
                if (later)
                    answer(*later, 200, session);
            });
            return;
        }
        if (grant == u"pkce") {
            // The code is removed whether or not the verifier fits, so a failed exchange uses it
            // up as well. An unknown code gives an empty email and is refused below.
            const auto flow = m_authCodes.take(body.value(u"auth_code"_s).toString());
            const QByteArray verifier = body.value(u"code_verifier"_s).toString().toLatin1();
            // The challenge is the SHA-256 of the verifier in URL-safe base64 without padding: 32
            // bytes become 43 characters. A different alphabet or a trailing equals sign would
            // make valid verifiers fail.
            const QString challenge = QString::fromLatin1(
                QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (flow.first.isEmpty() || verifier.isEmpty() || flow.second != challenge)
                return answer(reply, 400, error(u"invalid_grant"_s, u"invalid flow state, no valid flow state found"_s));
            return answer(reply, 200, issueSession(flow.first));
        }
        return answer(reply, 400, error(u"unsupported_grant_type"_s, grant));
    }
    if (path == u"/auth/v1/user") {
        const QString auth = QString::fromUtf8(request.header("Authorization").mid(7));
        const QString email = m_accessTokens.value(auth);
        // Tokens never issued or already logged out find no email and end here.
        if (email.isEmpty())
            return answer(reply, 401, error(u"bad_jwt"_s, u"invalid JWT"_s));
        // An update of the signed-in user's password takes effect for the next sign-in.
        if (request.method == "PUT" && body.contains(u"password"_s)) {
            // The same minimum of 6 characters as at sign-up. Access tokens already issued keep
            // working after the change.
            const QString password = body.value(u"password"_s).toString();
            if (password.size() < 6)
                return answer(reply, 422, error(u"weak_password"_s, u"Password should be at least 6 characters."_s));
            m_users[email].password = password;
        }
        // A read and a password update share this answer, so the update returns the full record
        // too.
        QCborMap user;
        user.insert(u"id"_s, m_users.value(email).id);
        user.insert(u"email"_s, email);
        user.insert(u"user_metadata"_s, m_metadata.value(email));
        // The whole user record, sign-in identities included, as the real service answers.
        QCborArray identities;
        for (const QString &provider : m_identities.value(email, {u"email"_s}))
            identities.append(QCborMap{{u"provider"_s, provider}, {u"user_id"_s, m_users.value(email).id}});
        user.insert(u"identities"_s, identities);
        return answer(reply, 200, user);
    }
    if (path == u"/auth/v1/logout") {
        // Removing an unknown token does nothing, so a repeated logout also gets 204. Refresh
        // tokens are not touched here.
        m_accessTokens.remove(QString::fromUtf8(request.header("Authorization").mid(7)));
        return reply.send(204, {});
    }
    if (path == u"/auth/v1/verify") {
        // Taken out on first use, so following the same link twice gives the expired answer the
        // second time.
        const QString email = m_tokenHashes.take(body.value(u"token_hash"_s).toString());
        if (email.isEmpty())
            return answer(reply, 403, error(u"otp_expired"_s, u"Email link is invalid or has expired"_s));
        return answer(reply, 200, issueSession(email));
    }
    if (path == u"/auth/v1/user/identities/authorize") {
        if (userForToken(request).isEmpty())
            return answer(reply, 401, error(u"bad_jwt"_s, u"invalid JWT"_s));
        QCborMap page;
        // The provider page's address is returned as data rather than as a redirect. The query
        // stays fully encoded, so that a redirect address nested inside it is not split at its own
        // separators.
        page.insert(u"url"_s, QString(m_server.url(u"/auth/v1/authorize"_s).toString() + u'?'
                                      + request.query.toString(QUrl::FullyEncoded)));
        return answer(reply, 200, page);
    }
    if (path == u"/auth/v1/signup")
        return handleSignUp(body, reply);
    // Gives the same empty answer for any address, registered or not, and records nothing. A test
    // obtains a usable hash from issueTokenHash instead.
    if (path == u"/auth/v1/recover")
        return answer(reply, 200, QCborMap());

    if (path.startsWith(u"/rest/v1/rpc/") || path.startsWith(u"/functions/v1/")) {
        const bool rpc = path.startsWith(u"/rest/v1/rpc/");
        // The leading slash makes section 0 empty, so the name is section 4 in /rest/v1/rpc/name
        // and section 3 in /functions/v1/name. Without an end index, further slashes remain part
        // of the name.
        const QString name = path.section(u'/', rpc ? 4 : 3);
        const auto &table = rpc ? m_rpcs : m_functions;
        // The built-in page procedure answers only while no handler is registered under its name,
        // so a test can replace it.
        if (rpc && name == u"sync_pull_page" && !table.contains(name)) {
            const QString caller = userForToken(request);
            if (caller.isEmpty())
                return answer(reply, 401, error(u"bad_jwt"_s, u"invalid JWT"_s));
            const auto [status, result] = pullPage(body, caller);
            return answer(reply, status, result);
        }
        if (!table.contains(name))
            return answer(reply, 404, error(u"not_found"_s, name));
        // The handler receives an empty caller id when nobody is signed in, and has to decide for
        // itself whether to refuse.
        const auto [status, result] = table.value(name)(body, userForToken(request));
        return answer(reply, status, result);
    }
    if (path.startsWith(u"/rest/v1/") && request.method != "GET")
        return handleWrite(request, reply, userForToken(request));
    if (path.startsWith(u"/rest/v1/") && request.method == "GET") {
        // The prefix /rest/v1/ is 9 characters long.
        const QString table = path.mid(9);
        const QString caller = userForToken(request);
        QList<QCborMap> kept;
        // Reading an insert-only table gives an empty list with status 200, not an error.
        if (m_insertOnly.contains(table))
            return answer(reply, 200, QCborArray());
        for (const QCborMap &row : m_tables.value(table)) {
            // In a table listed in m_ownRows a caller sees only rows carrying its own user id.
            // Rows of other tables are visible to everyone.
            bool keep = !m_ownRows.contains(table) || row.value(u"user_id"_s).toString() == caller;
            for (const auto &[column, value] : request.query.queryItems(QUrl::FullyDecoded)) {
                if (column == u"select" || column == u"order" || column == u"limit")
                    continue;
                // All filters must hold. Equality compares text, so the number 3 matches eq.3,
                // while gte compares integers: gte.100 drops 99 and keeps 100. Values with another
                // operator filter nothing.
                if (value.startsWith(u"eq.") && row.value(column).toVariant().toString() != value.mid(3))
                    keep = false;
                if (value.startsWith(u"gte.") && row.value(column).toInteger() < value.mid(4).toLongLong())
                    keep = false;
            }
            if (keep)
                kept.append(row);
        }
        // "order=<column>.<asc|desc>[.nullsfirst|.nullslast]" and "limit=<n>" as the REST
        // interface reads them (nulls come last in ascending and first in descending order
        // unless told otherwise).
        const QStringList order = request.query.queryItemValue(u"order"_s).split(u'.');
        // Without a direction after the column, the rows stay in stored order.
        if (order.size() >= 2) {
            const QString column = order.at(0);
            const bool descending = order.at(1) == u"desc";
            const bool nullsLast = order.size() >= 3 ? order.at(2) == u"nullslast" : !descending;
            // The sort is stable, so rows with equal values keep their stored order from one
            // request to the next.
            std::stable_sort(kept.begin(), kept.end(), [&](const QCborMap &a, const QCborMap &b) {
                const QCborValue x = a.value(column);
                const QCborValue y = b.value(column);
                const bool xNull = x.isNull() || x.isUndefined();
                const bool yNull = y.isNull() || y.isUndefined();
                // Two nulls count as equal, which the sort needs for a consistent order. With one
                // null, the row goes first if it is the null one and nulls lead, or if it is the
                // other one and nulls trail.
                if (xNull || yNull)
                    return xNull != yNull && (nullsLast ? yNull : xNull);
                const double dx = x.toDouble(double(x.toInteger()));
                const double dy = y.toDouble(double(y.toInteger()));
                return descending ? dx > dy : dx < dy;
            });
        }
        // The limit is applied after sorting, so it keeps the first rows in the requested order. A
        // missing or unreadable limit returns all rows, while 0 returns none.
        bool limited = false;
        const int limit = request.query.queryItemValue(u"limit"_s).toInt(&limited);
        QCborArray rows;
        for (const QCborMap &row : std::as_const(kept)) {
            if (limited && rows.size() >= limit)
                break;
            rows.append(row);
        }
        return answer(reply, 200, rows);
    }
    answer(reply, 404, error(u"not_found"_s, path));
}

// An unknown table gives a shared empty list, so asking for it does not create it. The reference
// points into live data; copy the list if the rows must outlast later writes.
const QList<QCborMap> &FakeBackend::table(const QString &name) const
{
    static const QList<QCborMap> none;
    const auto it = m_tables.constFind(name);
    return it == m_tables.constEnd() ? none : *it;
}

// While holding, writes wait unanswered and leave the tables unchanged. Turning it off runs them
// in the order they arrived.
void FakeBackend::holdWrites(bool hold)
{
    m_holdWrites = hold;
    if (hold)
        return;
    // The queue is emptied before anything runs, so a release that leads to new held writes does
    // not alter the list being walked.
    const auto held = std::exchange(m_heldWrites, {});
    for (const auto &release : held)
        release();
}

// Stores one row and returns it as it now stands. With conflict columns, a row with the same
// values there is updated in place: columns given in the new row overwrite and the others stay.
// Without them the row is always appended.
QCborMap FakeBackend::upsertRow(const QString &table, QCborMap row, const QStringList &conflictColumns)
{
    // The server's time replaces any updated_at the client sent. Without a clock function it is a
    // plain counter, which handleWrite advances after a POST.
    if (table == u"sync_data")
        row.insert(u"updated_at"_s, m_serverClock ? m_serverClock() : m_serverMs);
    QList<QCborMap> &rows = m_tables[table];
    // The separator keeps neighbouring columns apart: without it, ab followed by c and a followed
    // by bc would give the same key.
    const auto conflictKey = [&conflictColumns](const QCborMap &r) {
        QString key;
        for (const QString &column : conflictColumns)
            key += r.value(column).toVariant().toString() + u'\x1f';
        return key;
    };
    if (!conflictColumns.isEmpty()) {
        // An index by the conflict columns, rebuilt when the table changed behind it.
        Index &index = m_indexes[table];
        // Deletes and plain inserts change the row count without updating the index, and the
        // mismatch triggers a rebuild. A run of upserts keeps both in step, so a large batch does
        // not rescan the table for each row.
        if (index.columns != conflictColumns || index.size != rows.size()) {
            index = Index{conflictColumns, rows.size(), {}};
            for (qsizetype i = 0; i < rows.size(); ++i)
                index.positions.insert(conflictKey(rows.at(i)), i);
        }
        const auto found = index.positions.constFind(conflictKey(row));
        if (found != index.positions.constEnd()) {
            QCborMap &existing = rows[*found];
            // Copied before the merge, because the listener receives the row both as it was and as
            // it is now.
            const QCborMap old = existing;
            for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                existing.insert(it.key(), it.value());
            if (m_changeListener)
                m_changeListener(table, u"UPDATE"_s, existing, old);
            return existing;
        }
        // The row is appended further down, so its position is the current size and the recorded
        // size is already one higher.
        index.positions.insert(conflictKey(row), rows.size());
        index.size = rows.size() + 1;
    }
    rows.append(row);
    // Called after the append, so a listener that reads the table finds the new row in it.
    if (m_changeListener)
        m_changeListener(table, u"INSERT"_s, row, {});
    return row;
}

// Works in two stages. Access is checked and the write numbered on arrival; the change itself is
// packed into a closure that runs at once or waits until holdWrites releases it.
void FakeBackend::handleWrite(const HttpTestRequest &request, HttpTestReply &reply, const QString &caller)
{
    const QString table = request.path.mid(9);
    const bool insertOnly = m_insertOnly.contains(table);
    // A client without a user sends the API key itself as its bearer token. That is enough only
    // for insert-only tables.
    const bool anonymous = request.header("Authorization") == QByteArray("Bearer ") + kAnonKey;
    if (caller.isEmpty() && !(insertOnly && anonymous))
        return answer(reply, 401, error(u"bad_jwt"_s, u"invalid JWT"_s));
    if (insertOnly) {
        // Reading the new rows back needs a read policy, which such a table has not.
        if (request.method != "POST" || request.header("Prefer").contains("return=representation"))
            return answer(reply, 401, error(u"42501"_s, u"new row violates row-level security policy"_s));
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        const QJsonArray rows = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
        // A row may leave its owner out or null; a named owner must be the caller. An anonymous
        // caller has an empty id and so cannot write in a user's name. Nothing is stored yet, so
        // one bad row refuses the whole request.
        for (const QJsonValue &row : rows) {
            const QJsonValue owner = row.toObject().value(u"user_id"_s);
            if (!owner.isNull() && !owner.isUndefined() && owner.toString() != caller)
                return answer(reply, 401, error(u"42501"_s, u"new row violates row-level security policy"_s));
        }
    }
    // Numbers start at 0 and count only writes that passed the checks above. Whether a write fails
    // is decided now, by order of arrival, even if it is held: failing index 1 hits the second
    // write.
    const int index = m_writeCount++;
    const bool fails = m_writeFails && m_writeFails(index);
    // A held write runs after this call has returned, so the closure takes copies instead of a
    // reference to the request.
    const QByteArray method = request.method;
    const QByteArray body = request.body;
    const QUrlQuery query = request.query;
    const QByteArray prefer = request.header("Prefer");
    QPointer<HttpTestReply> later(&reply);
    auto work = [this, later, table, caller, fails, method, body, query, prefer] {
        // If the reply is gone by the time a held write is released, the write is dropped without
        // being applied.
        if (!later)
            return;
        // Comes before any change, so a failed write leaves the tables as they were and is missing
        // from m_writeSizes.
        if (fails)
            return answer(*later, 500, error(u"server_error"_s, u"write failed"_s));
        if (method == "POST") {
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            QList<QCborMap> rows;
            if (doc.isArray()) {
                for (const QJsonValue &v : doc.array())
                    rows.append(QCborMap::fromJsonObject(v.toObject()));
            } else {
                rows.append(QCborMap::fromJsonObject(doc.object()));
            }
            // One entry per POST, recorded before the row checks, so batches refused below are
            // included.
            m_writeSizes.append(int(rows.size()));
            // The conflict columns count only when the client asks for merging: user_id,box,key
            // then gives three columns. Otherwise the list is empty and upsertRow appends.
            const QStringList conflict = prefer.contains("merge-duplicates")
                                             ? query.queryItemValue(u"on_conflict"_s, QUrl::FullyDecoded).split(u',', Qt::SkipEmptyParts)
                                             : QStringList();
            // A registered handler takes over the rest of the POST, including the owner check, the
            // storing and the step of the counter.
            if (const auto write = m_tableWrites.constFind(table); write != m_tableWrites.constEnd()) {
                const auto [status, stored] = (*write)(rows, conflict, caller);
                return answer(*later, status, stored);
            }
            // All rows are checked before the first is stored, so a refused batch leaves nothing
            // behind.
            for (const QCborMap &row : std::as_const(rows)) {
                // Row-level security: a row must name its writer.
                if (m_ownRows.contains(table) && row.value(u"user_id"_s).toString() != caller)
                    return answer(*later, 403, error(u"42501"_s, u"new row violates row-level security policy"_s));
            }
            QCborArray stored;
            for (const QCborMap &row : std::as_const(rows))
                stored.append(upsertRow(table, row, conflict));
            // Advanced once per request, not per row: at 1000, a batch of three is stamped 1000
            // throughout and the next request gets 1001.
            if (!m_serverClock)
                ++m_serverMs;
            return answer(*later, 201, stored);
        }
        if (method == "DELETE") {
            QList<QCborMap> &rows = m_tables[table];
            QCborArray removed;
            // Walks backwards so that removing a row does not shift those still to be visited. The
            // answer therefore lists the removed rows last to first.
            for (qsizetype i = rows.size() - 1; i >= 0; --i) {
                const QCborMap row = rows.at(i);
                // In a table listed in m_ownRows, other users' rows never match. With no equality
                // filter, every row the caller owns there is removed.
                bool match = !m_ownRows.contains(table) || row.value(u"user_id"_s).toString() == caller;
                for (const auto &[column, value] : query.queryItems(QUrl::FullyDecoded)) {
                    if (value.startsWith(u"eq.") && row.value(column).toVariant().toString() != value.mid(3))
                        match = false;
                }
                if (match) {
                    removed.append(row);
                    rows.removeAt(i);
                    if (m_changeListener)
                        m_changeListener(table, u"DELETE"_s, {}, row);
                }
            }
            return answer(*later, 200, removed);
        }
        answer(*later, 405, error(u"method"_s, QString::fromLatin1(method)));
    };
    if (m_holdWrites)
        m_heldWrites.append(work);
    else
        work();
}

// Returns one page of the caller's sync rows. The client passes the position of the last row it
// received to get the next page, so rows added or removed earlier in the order do not shift later
// pages as an offset would.
std::pair<int, QCborValue> FakeBackend::pullPage(const QCborMap &params, const QString &caller) const
{
    // The schema's procedure: the caller's rows from `p_since` on, in (updated_at, box, key)
    // order, after the keyset position of the previous page, at most `p_limit`.
    const qint64 since = params.value(u"p_since"_s).toInteger();
    const QCborValue afterTs = params.value(u"p_after_updated_at"_s);
    const QString afterBox = params.value(u"p_after_box"_s).toString();
    const QString afterKey = params.value(u"p_after_key"_s).toString();
    // Keeps the page between 1 and 1000 rows. A missing limit reads as 0 and becomes 1.
    const qint64 limit = std::clamp<qint64>(params.value(u"p_limit"_s).toInteger(), 1, 1000);
    // Each row's sort key is read once: a database answers a page from its index in a few
    // milliseconds, and a slow stand-in would hide the client's own share of a pull.
    using SortKey = std::tuple<qint64, QString, QString>;
    // The pointers refer to rows inside the table, which stays unchanged during this call, so no
    // row is copied before it is known to be on the page.
    std::vector<std::pair<SortKey, const QCborMap *>> rows;
    // A null or missing timestamp means the first page, and the position is then ignored.
    const bool continues = !afterTs.isNull() && !afterTs.isUndefined();
    const SortKey after{afterTs.toInteger(), afterBox, afterKey};
    for (const QCborMap &row : table(u"sync_data"_s)) {
        if (row.value(u"user_id"_s).toString() != caller || row.value(u"updated_at"_s).toInteger() < since)
            continue;
        SortKey key{row.value(u"updated_at"_s).toInteger(), row.value(u"box"_s).toString(),
                    row.value(u"key"_s).toString()};
        // Strictly greater, because the row at the position was already delivered. After (5, a,
        // k2) come (5, a, k3) and (5, b, a), but not (5, a, k2) again.
        if (continues && !(key > after))
            continue;
        rows.emplace_back(std::move(key), &row);
    }
    const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
    // Only the part that fits the page is sorted. The rest is left in no particular order and cut
    // off. Capping at the row count keeps the iterator within the list.
    const auto end = rows.begin() + std::min<qsizetype>(limit, qsizetype(rows.size()));
    std::partial_sort(rows.begin(), end, rows.end(), byKey);
    rows.erase(end, rows.end());
    QCborArray page;
    for (const auto &[key, found] : rows) {
        const QCborMap &row = *found;
        QCborMap out;
        // The owner is left out of the answer, as each row belongs to the caller.
        for (const char *column : {"box", "key", "value", "updated_at"})
            out.insert(QString::fromLatin1(column), row.value(QString::fromLatin1(column)));
        page.append(out);
    }
    return {200, page};
}

// The same lookup as userForToken, for code that holds the bare token rather than a request. An
// unknown token gives an empty string.
QString FakeBackend::userIdForAccessToken(const QString &token) const
{
    const QString email = m_accessTokens.value(token);
    return email.isEmpty() ? QString() : m_users.value(email).id;
}
