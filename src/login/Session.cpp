/*
 * Keeps one login's state from its attempt to its log-out. Each way in, offerPosts and
 * startSuperUser, calls end() first, so nothing from an earlier login survives. The kept password
 * is wiped by platform::wipe in end(), on replacement and in the destructor.
 */
#include "Session.h"

#include "platform/Secrets.h"

#include <utility>

namespace login {

Session::~Session()
{
    platform::wipe(m_storedPassword);
}

void Session::offerPosts(LoginAttempt&& attempt)
{
    end();
    m_posts = std::move(attempt.PostTable);
    m_postCodes = std::move(attempt.MyPostCodes);
    // Moved, not copied: the attempt's block becomes the session's, the one copy to wipe.
    m_storedPassword = std::move(attempt.sentPassword);
    // An attempt without posts leaves the session logged out, so choosePost then refuses every
    // row.
    m_stage = m_posts.isEmpty() ? Stage::LoggedOut : Stage::ChoosingPost;
}

void Session::startSuperUser()
{
    end();
    m_superUser = true;
    m_stage = Stage::Acting;
}

bool Session::choosePost(int row)
{
    if (m_stage != Stage::ChoosingPost || row < 0 || row >= m_posts.size())
        return false;
    // loginValues() gives the trimmed copy, not the stored values.
    m_values = m_posts.at(row).loginValues();
    m_stage = Stage::Acting;
    return true;
}

void Session::end()
{
    m_stage = Stage::LoggedOut;
    m_superUser = false;
    m_posts.clear();
    m_postCodes.clear();
    m_values = {};
    platform::wipe(m_storedPassword);
}

void Session::replaceStoredPassword(QString newStoredPassword)
{
    platform::wipe(m_storedPassword);
    m_storedPassword = std::move(newStoredPassword);
}

} // namespace login
