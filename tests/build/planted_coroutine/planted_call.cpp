// A planted fault for the check: a conditional inside a co_await operand.
QCoro::Task<void> planted(const std::optional<UserProfile> &profile)
{
    co_await favoritesRow(profile ? profile->id : u"default"_s); // "a ? b : c" in a comment is fine
}
