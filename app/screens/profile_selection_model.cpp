/*
 * Feeds a QML profile picker from a profiles notifier and adds new profiles through it. The QML
 * constructor starts with an empty list, and componentComplete() later attaches the notifier found
 * in the application context; the other constructor attaches the one it is given. After that each
 * stateChanged replaces the whole list, and addProfile() leaves the list itself alone.
 */
#include "screens/profile_selection_model.h"

#include "app_context.h"
#include "models/avatar_catalog.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "providers/profile_provider.h"

#include <QColor>

using namespace Qt::StringLiterals;

ProfileSelectionModel::ProfileSelectionModel(QObject *parent) : ProfileSelectionModel(nullptr, Clock::system(), parent)
{
    // A delegating constructor cannot also initialise members, so the flag is set in the body,
    // after attach() has run with null and shown an empty list.
    m_fromContext = true;
}

namespace {
QVariant glyphOf(const UserProfile &profile)
{
    // A QChar holds 16 bits, so fromUcs4 is used to turn a code point above 0xFFFF into a
    // surrogate pair.
    const char32_t codepoint = AvatarCatalog::glyphCodepoint(AvatarCatalog::resolve(profile.iconAsset).icon);
    return QString::fromUcs4(&codepoint, 1);
}

QVariant avatarColorOf(const UserProfile &profile)
{
    return QColor::fromRgba(AvatarCatalog::resolve(profile.iconAsset).color);
}
} // namespace

ProfileSelectionModel::ProfileSelectionModel(ProfilesListNotifier *profiles, const Clock &clock, QObject *parent)
    : QObject(parent),
      m_list(new ValueListModel<UserProfile>(this, {{"glyph", &glyphOf}, {"avatarColor", &avatarColorOf}})),
      m_clock(clock)
{
    // The picker shows whether a profile is locked, never its PIN hash.
    m_list->hideRole("pin");
    attach(profiles);
}

void ProfileSelectionModel::componentComplete()
{
    if (!m_fromContext)
        return;
    AppContext *context = AppContext::of(this);
    if (context && context->hasUserState()) {
        attach(&context->profilesList());
        emit profilesChanged();
        // The catalogue starts its fast boot while the user chooses a profile.
        context->channels();
    }
}

void ProfileSelectionModel::attach(ProfilesListNotifier *profiles)
{
    m_profiles = profiles;
    if (m_profiles)
        connect(m_profiles, &ProfilesListNotifier::stateChanged, this, &ProfileSelectionModel::showProfiles);
    showProfiles();
}

void ProfileSelectionModel::showProfiles()
{
    if (m_profiles) {
        const QList<UserProfile> &state = m_profiles->state();
        m_list->setList(std::make_shared<const std::vector<UserProfile>>(state.begin(), state.end()));
    } else {
        m_list->setList(nullptr);
    }
    emit profilesChanged();
}

ProfileSelectionModel::~ProfileSelectionModel() = default;

bool ProfileSelectionModel::canAdd() const { return m_profiles && m_profiles->state().size() < kMaxProfiles; }

void ProfileSelectionModel::setEditMode(bool editMode)
{
    if (m_editMode == editMode)
        return;
    m_editMode = editMode;
    emit editModeChanged();
}

bool ProfileSelectionModel::addProfile(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !canAdd())
        return false;
    const QList<AvatarPreset> &avatars = AvatarCatalog::all();
    UserProfile profile;
    profile.id = QString::number(m_clock.epochMs());
    profile.name = trimmed;
    // The avatar follows the number of stored profiles and wraps round: with 2 profiles the preset
    // at index 2 is taken when there are at least 3 presets, and index 0 when there are 2.
    profile.iconAsset = avatars.at(m_profiles->state().size() % avatars.size()).id;
    profile.type = ProfileType::adult;
    // The add runs detached, so true means it was started, not that it was stored.
    startDetached(m_profiles->addProfile(std::move(profile)), u"Profiles: profil eklenemedi: "_s);
    return true;
}
