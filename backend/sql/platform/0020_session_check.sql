-- Whether an access token's session still exists and has not been ended: the local server asks it at the start
-- of every signed-in request, so a sign-out, a password reset or a deleted account takes effect at once instead
-- of when the token expires. Answers true for a token without a session (only the server's own secret can make
-- one: the tests' tokens); raises PT401 for an ended session, which the server answers as 401.
CREATE OR REPLACE FUNCTION auth.require_session(p_session_id text, p_user_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF coalesce(p_session_id, '') = '' THEN
    RETURN true;
  END IF;
  IF p_session_id !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
     OR p_user_id IS NULL OR p_user_id !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
     OR NOT EXISTS (SELECT 1 FROM auth.sessions s
                    WHERE s.id = p_session_id::uuid AND s.user_id = p_user_id::uuid
                      AND (s.not_after IS NULL OR s.not_after > now())) THEN
    RAISE EXCEPTION USING ERRCODE = 'PT401', MESSAGE = 'Session from session_id claim in JWT does not exist',
      HINT = 'Sign in again';
  END IF;
  RETURN true;
END
$$;
REVOKE EXECUTE ON FUNCTION auth.require_session(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION auth.require_session(text, text) TO anon, authenticated, service_role;
