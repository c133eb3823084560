-- What the read rules know of one caller, as one value (definitions/10_documents/10_rule_helpers.sql): the
-- auth user's id, the data of their live users/<id> document (null when there is none) and whether the auth
-- account may act at all (it exists, is neither deleted nor banned and does not use the blocked sign-in
-- e-mail). Rule helpers that take it as an argument judge any caller, not only the one in the session's
-- settings, so the realtime checker can judge all its subscriber groups in one statement.

CREATE TYPE sefta_private.caller AS (uid uuid, profile jsonb, account_active boolean);
