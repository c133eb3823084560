-- caller_is_active() as plpgsql (its plan is kept across calls, as for the other rule helpers), with
-- the blocked sign-in e-mail of the deployment settings. Same meaning as the form in 0050: a signed-in
-- auth user that exists, is neither banned nor deleted, does not use the blocked e-mail, and whose
-- profile does not say isActive false.

CREATE OR REPLACE FUNCTION sefta_private.caller_is_active() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_email text;
BEGIN
  IF v_uid IS NULL THEN
    RETURN false;
  END IF;
  SELECT lower(coalesce(u.email, '')) INTO v_email
    FROM auth.users u
   WHERE u.id = v_uid
     AND u.deleted_at IS NULL
     AND (u.banned_until IS NULL OR u.banned_until <= now());
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF v_email <> '' AND EXISTS (SELECT 1 FROM sefta_private.deployment_settings s
                                WHERE s.key = 'blocked_sign_in_email'
                                  AND lower(sefta_private.trim_ws(s.value)) = v_email) THEN
    RETURN false;
  END IF;
  RETURN coalesce(sefta_private.caller_profile() -> 'isActive', 'true'::jsonb) <> 'false'::jsonb;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_is_active() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.caller_is_active() TO authenticated, service_role;
