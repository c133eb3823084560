-- The server functions (/functions/v1/<name>), each written once, here. A function's whole logic (the checks of
-- its body, who may call it, what it writes, its answer and its failures) is one procedure of this file;
-- public.sefta_function_v1(p_name, p_body) hands the call to it and answers {"status": <HTTP status>, "body": <the
-- answer's JSON>}. What calls it is only a carrier that passes the caller's token and the raw body through:
--   * on the local server, its functions service (backend/server/src/functions), as the caller;
--   * on a hosted project, the Edge Function of the same name (backend/functions/<name>/index.ts), through the REST
--     service's /rest/v1/rpc/sefta_function_v1 with the caller's token.
-- The caller is the one of the request's token (auth.role(), auth.uid()): a person (authenticated with a user id),
-- the service key (service_role) or nobody (anon). Every procedure runs with the definer's rights and judges the
-- caller itself, through the same helpers as the access rules. A failure inside a procedure is caught there (its
-- writes undone with it) and answered in that function's own shape; the body never reaches a log.

-- ---------------------------------------------------------------------------------------------
-- Helpers

CREATE OR REPLACE FUNCTION sefta_private.fn_reply(p_status integer, p_body jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT jsonb_build_object('status', p_status, 'body', coalesce(p_body, 'null'::jsonb))
$$;

-- {error, message} with the status; p_extra's members are merged into the body.
CREATE OR REPLACE FUNCTION sefta_private.fn_error(p_status integer, p_error text, p_message text,
                                                  p_extra jsonb DEFAULT '{}'::jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.fn_reply(p_status, coalesce(p_extra, '{}'::jsonb) || jsonb_build_object('error', p_error, 'message', p_message))
$$;

-- 'person' (a signed-in account), 'service' (the service key) or 'anon'.
CREATE OR REPLACE FUNCTION sefta_private.fn_caller() RETURNS text
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT CASE WHEN auth.role() = 'service_role' THEN 'service'
              WHEN auth.role() = 'authenticated' AND auth.uid() IS NOT NULL THEN 'person'
              ELSE 'anon' END
$$;

-- A text member of a body; anything that is not a JSON string is the empty text.
CREATE OR REPLACE FUNCTION sefta_private.fn_text(p_body jsonb, p_key text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN jsonb_typeof(p_body -> p_key) = 'string' THEN p_body ->> p_key ELSE '' END
$$;

-- A member that is there and not JSON null.
CREATE OR REPLACE FUNCTION sefta_private.fn_present(p_body jsonb, p_key text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(jsonb_typeof(p_body -> p_key) <> 'null', false)
$$;

-- One '@' with text on both sides and no blanks.
CREATE OR REPLACE FUNCTION sefta_private.fn_plausible_email(p_email text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(p_email ~ '^[^@[:space:]]+@[^@[:space:]]+$', false)
$$;

-- The auth service's own password rules as an account function's failure: at least 6 characters, at most 72 bytes
-- (bcrypt's limit); null when the password keeps them.
CREATE OR REPLACE FUNCTION sefta_private.fn_password_problem(p_password text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN length(coalesce(p_password, '')) < 6
                THEN sefta_private.fn_error(422, 'weak_password', 'Password should be at least 6 characters')
              WHEN octet_length(p_password) > 72
                THEN sefta_private.fn_error(400, 'validation_failed', 'Password cannot be longer than 72 bytes')
         END
$$;

-- The administrator's functions answer every failure as {success: false, error: <text to show>, code, message}.
CREATE OR REPLACE FUNCTION sefta_private.fn_admin_failure(p_status integer, p_code text, p_message text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.fn_reply(p_status, jsonb_build_object('success', false, 'error', p_message, 'code', p_code,
                                                             'message', p_message))
$$;

CREATE OR REPLACE FUNCTION sefta_private.fn_admin_refusal(p_state text, p_message text, p_what text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
BEGIN
  IF p_state = '42501' THEN
    RETURN sefta_private.fn_admin_failure(403, 'forbidden', p_message);
  ELSIF p_state = '23505' THEN
    RETURN sefta_private.fn_admin_failure(409, CASE WHEN strpos(p_message, 'حساب دخول') > 0 THEN 'user_already_exists'
                                                    ELSE 'username_taken' END, p_message);
  ELSIF p_state = '22023' THEN
    RETURN sefta_private.fn_admin_failure(422, CASE WHEN strpos(p_message, 'Password') > 0 OR strpos(p_message, 'كلمة المرور') > 0
                                                    THEN 'weak_password' ELSE 'validation_failed' END, p_message);
  ELSIF p_state = 'P0002' THEN
    RETURN sefta_private.fn_admin_failure(404, 'not_found', p_message);
  END IF;
  RAISE WARNING 'server function % failed: % %', p_what, p_state, p_message;
  RETURN sefta_private.fn_admin_failure(500, 'server_error', 'تعذر إكمال العملية على الخادم');
END
$$;

-- The unexpected failure of an account function: logged by its step (never the body, which holds a password).
CREATE OR REPLACE FUNCTION sefta_private.fn_account_server_error(p_what text, p_state text, p_message text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
BEGIN
  RAISE WARNING 'server function % failed: % %', p_what, p_state, p_message;
  RETURN sefta_private.fn_error(500, 'server_error', 'تعذر إكمال العملية على الخادم');
END
$$;

-- ---------------------------------------------------------------------------------------------
-- send-notification: records a push request and fans it out to its recipients' delivery documents.
-- Body: exactly one of external_id (text), external_ids (1 to 2000 texts) or broadcast (true); title (text, at most
-- 300 characters), message (non-empty text, at most 4000), data (object with a non-empty text type of at most 64
-- characters, an eventId text of at most 256 when present, at most 8192 bytes as PostgreSQL writes it). Who may
-- address whom is decided by sefta_private.enqueue_push.

CREATE OR REPLACE FUNCTION sefta_private.fn_send_notification(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_one boolean;
  v_many boolean;
  v_all boolean;
  v_ids text[];
  v_id text;
  v_e jsonb;
  v_data jsonb;
  v_result jsonb;
  v_state text;
  v_message text;
  v_detail text;
  v_refused jsonb;
BEGIN
  IF NOT p_parsed THEN
    RETURN sefta_private.fn_error(400, 'invalid_json', 'The request body is not valid JSON');
  END IF;
  IF sefta_private.fn_caller() = 'anon' THEN
    RETURN sefta_private.fn_error(401, 'unauthorized', 'Sign in to send notifications');
  END IF;
  IF jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'The body must be a JSON object');
  END IF;
  v_one := sefta_private.fn_present(p_body, 'external_id');
  v_many := sefta_private.fn_present(p_body, 'external_ids');
  v_all := sefta_private.fn_present(p_body, 'broadcast');
  IF v_one::integer + v_many::integer + v_all::integer <> 1 THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'Exactly one of external_id, external_ids or broadcast is required');
  END IF;
  IF v_one THEN
    IF jsonb_typeof(p_body -> 'external_id') <> 'string' THEN
      RETURN sefta_private.fn_error(400, 'invalid_request', 'external_id must be a text');
    END IF;
    v_id := sefta_private.trim_ws(p_body ->> 'external_id');
    IF v_id = '' OR length(v_id) > 128 THEN
      RETURN sefta_private.fn_error(400, 'invalid_request', 'external_id must be a non-empty id');
    END IF;
    v_ids := ARRAY[v_id];
  ELSIF v_many THEN
    IF jsonb_typeof(p_body -> 'external_ids') <> 'array' THEN
      RETURN sefta_private.fn_error(400, 'invalid_request', 'external_ids must be a list of texts');
    END IF;
    IF jsonb_array_length(p_body -> 'external_ids') NOT BETWEEN 1 AND 2000 THEN
      RETURN sefta_private.fn_error(400, 'invalid_request', 'external_ids must hold between 1 and 2000 ids');
    END IF;
    v_ids := '{}';
    FOR v_e IN SELECT e.value FROM jsonb_array_elements(p_body -> 'external_ids') AS e(value) LOOP
      IF jsonb_typeof(v_e) <> 'string' THEN
        RETURN sefta_private.fn_error(400, 'invalid_request', 'external_ids must be a list of texts');
      END IF;
      v_id := sefta_private.trim_ws(v_e #>> '{}');
      IF length(v_id) > 128 THEN
        RETURN sefta_private.fn_error(400, 'invalid_request', 'external_ids holds an id that is too long');
      END IF;
      IF v_id <> '' THEN
        v_ids := v_ids || v_id;
      END IF;
    END LOOP;
    IF cardinality(v_ids) = 0 THEN
      RETURN sefta_private.fn_error(400, 'invalid_request', 'external_ids holds no id');
    END IF;
  ELSIF p_body -> 'broadcast' IS DISTINCT FROM 'true'::jsonb THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'broadcast must be true');
  END IF;

  IF jsonb_typeof(p_body -> 'title') IS DISTINCT FROM 'string' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'title must be a text');
  END IF;
  IF length(p_body ->> 'title') > 300 THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'title is longer than 300 characters');
  END IF;
  IF jsonb_typeof(p_body -> 'message') IS DISTINCT FROM 'string' OR sefta_private.trim_ws(p_body ->> 'message') = '' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'message must be a non-empty text');
  END IF;
  IF length(p_body ->> 'message') > 4000 THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'message is longer than 4000 characters');
  END IF;
  v_data := p_body -> 'data';
  IF jsonb_typeof(v_data) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'data must be an object');
  END IF;
  IF jsonb_typeof(v_data -> 'type') IS DISTINCT FROM 'string' OR sefta_private.trim_ws(v_data ->> 'type') = ''
     OR length(v_data ->> 'type') > 64 THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'data.type must be a non-empty text');
  END IF;
  IF v_data ? 'eventId' AND (jsonb_typeof(v_data -> 'eventId') <> 'string' OR length(v_data ->> 'eventId') > 256) THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'data.eventId must be a text');
  END IF;
  IF octet_length(v_data::text) > 8192 THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'data is larger than 8192 bytes');
  END IF;

  BEGIN
    v_result := sefta_private.enqueue_push(CASE WHEN v_all THEN NULL ELSE v_ids END, v_all, p_body ->> 'title',
                                           p_body ->> 'message', v_data);
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT, v_detail = PG_EXCEPTION_DETAIL;
    IF v_state = 'PT401' THEN
      RETURN sefta_private.fn_error(401, 'unauthorized', 'Sign in to send notifications');
    ELSIF v_state = 'PT403' THEN
      BEGIN
        v_refused := v_detail::jsonb;
      EXCEPTION WHEN OTHERS THEN
        v_refused := NULL;
      END;
      IF jsonb_typeof(v_refused) = 'array' THEN
        RETURN sefta_private.fn_error(403, 'recipient_not_allowed', 'Some recipients may not be addressed by this account',
                                      jsonb_build_object('refused', v_refused));
      END IF;
      RETURN sefta_private.fn_error(403, 'forbidden', v_message);
    ELSIF v_state = '22023' THEN
      RETURN sefta_private.fn_error(400, 'invalid_request', v_message);
    END IF;
    RAISE WARNING 'server function send-notification failed: % %', v_state, v_message;
    RETURN sefta_private.fn_error(500, 'internal_error', 'The notification could not be recorded');
  END;
  RETURN sefta_private.fn_reply(200, v_result);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- sefta-release-delivery: delivers the push of an item a procedure has stored, once. Body {"event": "notice:<event
-- id>"} (a manager's notice) or {"event": "chat:<thread id>:<message id>"} (a chat message); only its sender may
-- release it, each item is pushed at most once.

CREATE OR REPLACE FUNCTION sefta_private.fn_release_delivery(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_event text;
  v_kind text;
  v_result jsonb;
  v_state text;
  v_message text;
BEGIN
  IF NOT p_parsed THEN
    RETURN sefta_private.fn_error(400, 'invalid_json', 'The request body is not valid JSON');
  END IF;
  IF sefta_private.fn_caller() <> 'person' THEN
    RETURN sefta_private.fn_error(401, 'unauthorized', 'Sign in to release deliveries');
  END IF;
  IF jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'The body must be a JSON object');
  END IF;
  v_event := sefta_private.fn_text(p_body, 'event');
  IF v_event !~ '^(notice|chat):[A-Za-z0-9_.:-]+$' OR length(v_event) - strpos(v_event, ':') > 400 THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'event must be notice:<id> or chat:<thread>:<message>');
  END IF;
  v_kind := split_part(v_event, ':', 1);
  BEGIN
    IF v_kind = 'notice' THEN
      v_result := sefta_private.release_notice_delivery(substr(v_event, length(v_kind) + 2));
    ELSE
      v_result := sefta_private.release_chat_delivery(substr(v_event, length(v_kind) + 2));
    END IF;
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT;
    IF v_state = '42501' THEN
      RETURN sefta_private.fn_error(403, 'forbidden', v_message);
    END IF;
    RAISE WARNING 'server function sefta-release-delivery failed: % %', v_state, v_message;
    RETURN sefta_private.fn_error(500, 'internal_error', 'The delivery could not be released');
  END;
  RETURN sefta_private.fn_reply(200, v_result);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- profile-photo: photos addressed by a kind and an id, an original and a "profile" variant each.
-- Body (all values texts): action "upload" with kind, id, originalBase64, profileBase64, originalContentType,
-- profileContentType; "get" with kind, id, variant ("profile"); "delete" with kind, id. Replies: upload {success:
-- true}; get {found: true, base64, contentType} or {found: false}; delete {success, deleted}. Each image is Base64
-- of at most 5 MiB that starts as its content type's images do (JPEG, PNG, WebP). Who may store, read or remove
-- which photo is decided by the sefta_private.profile_photo_* functions. Failures carry the Arabic text as error.

-- The image of a Base64 text, or null when the text is no Base64, empty, over 5 MiB or not of the content type.
CREATE OR REPLACE FUNCTION sefta_private.fn_photo_image(p_base64 text, p_type text) RETURNS bytea
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_text text := coalesce(p_base64, '');
  v_bytes bytea;
BEGIN
  IF v_text !~ '^[A-Za-z0-9+/]*={0,2}$' OR length(v_text) % 4 = 1 THEN
    RETURN NULL;
  END IF;
  IF length(v_text) % 4 <> 0 THEN
    v_text := v_text || repeat('=', 4 - length(v_text) % 4);
  END IF;
  BEGIN
    v_bytes := decode(v_text, 'base64');
  EXCEPTION WHEN OTHERS THEN
    RETURN NULL;
  END;
  IF octet_length(v_bytes) = 0 OR octet_length(v_bytes) > 5 * 1024 * 1024 THEN
    RETURN NULL;
  END IF;
  IF p_type = 'image/jpeg' AND substring(v_bytes FROM 1 FOR 3) = '\xffd8ff'::bytea THEN
    RETURN v_bytes;
  ELSIF p_type = 'image/png' AND substring(v_bytes FROM 1 FOR 8) = '\x89504e470d0a1a0a'::bytea THEN
    RETURN v_bytes;
  ELSIF p_type = 'image/webp' AND octet_length(v_bytes) >= 12 AND substring(v_bytes FROM 1 FOR 4) = '\x52494646'::bytea
        AND substring(v_bytes FROM 9 FOR 4) = '\x57454250'::bytea THEN
    RETURN v_bytes;
  END IF;
  RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.fn_photo_invalid(p_message text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.fn_reply(400, jsonb_build_object('error', p_message, 'message', p_message))
$$;

CREATE OR REPLACE FUNCTION sefta_private.fn_profile_photo(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_action text;
  v_kind text;
  v_id text;
  v_original bytea;
  v_profile bytea;
  v_hex text;
  v_type text;
  v_deleted boolean;
  v_state text;
  v_message text;
BEGIN
  IF NOT p_parsed THEN
    RETURN sefta_private.fn_error(400, 'invalid_json', 'The request body is not valid JSON');
  END IF;
  IF sefta_private.fn_caller() <> 'person' THEN
    RETURN sefta_private.fn_error(401, 'سجّل الدخول أولاً', 'Sign in to use photos');
  END IF;
  IF jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_photo_invalid('الطلب غير صالح');
  END IF;
  v_action := sefta_private.fn_text(p_body, 'action');
  v_kind := sefta_private.fn_text(p_body, 'kind');
  v_id := sefta_private.fn_text(p_body, 'id');
  IF v_kind <> 'distinguished_students' THEN
    RETURN sefta_private.fn_photo_invalid('نوع الصورة غير معروف');
  END IF;
  IF v_id !~ '^[A-Za-z0-9_-]{1,200}$' THEN
    RETURN sefta_private.fn_photo_invalid('معرف الصورة غير صالح');
  END IF;
  BEGIN
    IF v_action = 'upload' THEN
      v_original := sefta_private.fn_photo_image(sefta_private.fn_text(p_body, 'originalBase64'),
                                                 sefta_private.fn_text(p_body, 'originalContentType'));
      v_profile := sefta_private.fn_photo_image(sefta_private.fn_text(p_body, 'profileBase64'),
                                                sefta_private.fn_text(p_body, 'profileContentType'));
      IF v_original IS NULL OR v_profile IS NULL THEN
        RETURN sefta_private.fn_photo_invalid('الصورة غير صالحة.');
      END IF;
      PERFORM sefta_private.profile_photo_put(v_kind, v_id, v_original, sefta_private.fn_text(p_body, 'originalContentType'),
                                              v_profile, sefta_private.fn_text(p_body, 'profileContentType'));
      RETURN sefta_private.fn_reply(200, '{"success": true}'::jsonb);
    ELSIF v_action = 'get' THEN
      IF sefta_private.fn_text(p_body, 'variant') <> 'profile' THEN
        RETURN sefta_private.fn_photo_invalid('نوع الصورة المطلوب غير معروف');
      END IF;
      SELECT g.profile_hex, g.profile_type INTO v_hex, v_type FROM sefta_private.profile_photo_get(v_kind, v_id) g;
      IF NOT FOUND THEN
        RETURN sefta_private.fn_reply(200, '{"found": false}'::jsonb);
      END IF;
      RETURN sefta_private.fn_reply(200, jsonb_build_object(
        'found', true, 'base64', translate(encode(decode(v_hex, 'hex'), 'base64'), E'\n', ''), 'contentType', v_type));
    ELSIF v_action = 'delete' THEN
      v_deleted := sefta_private.profile_photo_delete(v_kind, v_id);
      RETURN sefta_private.fn_reply(200, jsonb_build_object('success', true, 'deleted', coalesce(v_deleted, false)));
    END IF;
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT;
    IF v_state = '42501' THEN
      RETURN sefta_private.fn_reply(403, jsonb_build_object('error', v_message, 'message', v_message));
    ELSIF v_state = '22023' THEN
      RETURN sefta_private.fn_photo_invalid(v_message);
    END IF;
    RAISE WARNING 'server function profile-photo failed: % %', v_state, v_message;
    RETURN sefta_private.fn_error(500, 'تعذر تنفيذ طلب الصورة', 'The photo request failed');
  END;
  RETURN sefta_private.fn_photo_invalid('الإجراء غير معروف');
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The account functions (signed-in people and the service key; failures {error, message}).

-- create-account: a sign-in account (e-mail, password, user_metadata) for a role and schools the caller may create
-- (sefta_private.account_creation_refusal), with how and for what it was made in its app_metadata (which no user can
-- change: the profile sync and change-account-password trust an account only as far as its creator was entitled),
-- and with a role its users/<uid> record (uid, email, role, schoolId/schoolIds as given, fullName and name from
-- user_metadata.full_name, isActive true): profiles of other accounts are made only by the functions that make the
-- accounts. Answer {id, email, user: {id, email, user_metadata, app_metadata, created_at}}.
CREATE OR REPLACE FUNCTION sefta_private.fn_create_account(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_caller text := sefta_private.fn_caller();
  v_email text;
  v_password text;
  v_meta jsonb;
  v_account jsonb;
  v_app jsonb;
  v_refusal text;
  v_role text;
  v_for_role text;
  v_schools jsonb;
  v_id uuid;
  v_profile jsonb;
  v_full text;
  v_now text;
  v_user jsonb;
  v_state text;
  v_message text;
BEGIN
  IF v_caller = 'anon' THEN
    RETURN sefta_private.fn_error(401, 'not_signed_in', 'سجّل الدخول أولاً لإدارة الحسابات');
  END IF;
  IF NOT p_parsed OR jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'The request body must be a JSON object');
  END IF;
  v_email := lower(sefta_private.trim_ws(sefta_private.fn_text(p_body, 'email')));
  v_password := sefta_private.trim_ws(sefta_private.fn_text(p_body, 'password'));
  IF NOT sefta_private.fn_plausible_email(v_email) THEN
    RETURN sefta_private.fn_error(422, 'validation_failed', 'Unable to validate email address: invalid format');
  END IF;
  IF sefta_private.fn_password_problem(v_password) IS NOT NULL THEN
    RETURN sefta_private.fn_password_problem(v_password);
  END IF;
  v_meta := p_body -> 'user_metadata';
  IF coalesce(jsonb_typeof(v_meta), 'null') NOT IN ('null', 'object') THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'user_metadata must be a JSON object');
  END IF;
  IF jsonb_typeof(v_meta) IS DISTINCT FROM 'object' THEN
    v_meta := '{}'::jsonb;
  END IF;
  -- What the account is for: the checks of the caller's entitlement read only these keys.
  SELECT coalesce(jsonb_object_agg(e.key, e.value), '{}'::jsonb) INTO v_account
    FROM jsonb_each(p_body) e WHERE e.key IN ('role', 'schoolId', 'schoolIds');

  BEGIN
    v_app := jsonb_build_object('created_by', 'service', 'created_by_role', 'service');
    IF v_caller = 'person' THEN
      v_refusal := sefta_private.account_creation_refusal(v_email, v_account);
      IF v_refusal IS NOT NULL THEN
        RETURN sefta_private.fn_error(403, 'forbidden', v_refusal);
      END IF;
      v_role := sefta_private.caller_role();
      v_app := jsonb_build_object('created_by', auth.uid()::text, 'created_by_role', v_role);
      IF v_role = 'manager' THEN
        v_app := v_app || jsonb_build_object('created_for_school_ids', to_jsonb(sefta_private.profile_school_ids(v_account)));
      END IF;
    END IF;
    -- What the account was made for (the scope change-account-password trusts it by), whoever made it.
    IF jsonb_typeof(v_account -> 'role') = 'string' AND sefta_private.trim_ws(v_account ->> 'role') <> '' THEN
      v_for_role := sefta_private.trim_ws(v_account ->> 'role');
      v_app := v_app || jsonb_build_object('created_for_role', v_for_role);
      v_schools := to_jsonb(sefta_private.profile_school_ids(v_account));
      IF jsonb_array_length(v_schools) > 0 THEN
        v_app := v_app || jsonb_build_object('created_for_school_ids', v_schools);
      END IF;
    END IF;
    v_id := sefta_private.create_auth_user(v_email, v_password, v_meta, v_app);
    IF v_for_role IS NOT NULL THEN
      v_profile := v_account || jsonb_build_object('role', v_for_role);
      v_full := CASE WHEN jsonb_typeof(v_meta -> 'full_name') = 'string' THEN sefta_private.trim_ws(v_meta ->> 'full_name') ELSE '' END;
      IF v_full <> '' THEN
        v_profile := v_profile || jsonb_build_object('fullName', v_full, 'name', v_full);
      END IF;
      v_now := sefta_private.iso_utc_text(clock_timestamp());
      INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
      VALUES ('users/' || v_id::text, 'users', v_id::text,
              v_profile || jsonb_build_object('uid', v_id::text, 'email', v_email, 'isActive', true, 'createdAt', v_now,
                                              'updatedAt', v_now),
              clock_timestamp())
      ON CONFLICT (path) DO NOTHING;
    END IF;
    SET CONSTRAINTS ALL IMMEDIATE;
    SELECT jsonb_build_object('id', u.id::text, 'email', u.email, 'user_metadata', u.raw_user_meta_data,
                              'app_metadata', u.raw_app_meta_data, 'created_at', u.created_at::text)
      INTO v_user FROM auth.users u WHERE u.id = v_id;
    RETURN sefta_private.fn_reply(200, jsonb_build_object('id', v_user ->> 'id', 'email', v_user ->> 'email', 'user', v_user));
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT;
    IF v_state = '23505' THEN
      RETURN sefta_private.fn_error(422, 'user_already_exists', 'User already registered');
    ELSIF v_state = '22023' THEN
      RETURN sefta_private.fn_error(422, 'validation_failed', v_message);
    END IF;
    RETURN sefta_private.fn_account_server_error('create-account', v_state, v_message);
  END;
END
$$;

-- change-account-password: {email, newPassword}. The account itself, the system administrator, or a manager for an
-- account the server made for a teacher or student of their schools whose record they manage now
-- (sefta_private.password_change_refusal); the service key for any. An unknown e-mail is refused like a foreign one
-- unless the caller may manage every account, so the answer tells nobody else whether the account exists. As a
-- password set through the auth service's admin interface, the account's sessions end (their refresh tokens with
-- them), except the caller's own when they changed their own. Answer {id, email}.
CREATE OR REPLACE FUNCTION sefta_private.fn_change_account_password(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_caller text := sefta_private.fn_caller();
  v_email text;
  v_password text;
  v_uid uuid;
  v_refusal text;
  v_own text;
  v_state text;
  v_message text;
BEGIN
  IF v_caller = 'anon' THEN
    RETURN sefta_private.fn_error(401, 'not_signed_in', 'سجّل الدخول أولاً لإدارة الحسابات');
  END IF;
  IF NOT p_parsed OR jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'The request body must be a JSON object');
  END IF;
  v_email := lower(sefta_private.trim_ws(sefta_private.fn_text(p_body, 'email')));
  v_password := sefta_private.trim_ws(sefta_private.fn_text(p_body, 'newPassword'));
  IF v_email = '' THEN
    RETURN sefta_private.fn_error(422, 'validation_failed', 'البريد الداخلي للحساب غير موجود');
  END IF;
  IF sefta_private.fn_password_problem(v_password) IS NOT NULL THEN
    RETURN sefta_private.fn_password_problem(v_password);
  END IF;
  BEGIN
    SELECT CASE WHEN count(*) = 1 THEN min(u.id::text)::uuid END INTO v_uid
      FROM auth.users u WHERE lower(u.email) = v_email AND u.deleted_at IS NULL;
    IF v_caller = 'person' THEN
      v_refusal := sefta_private.password_change_refusal(v_uid);
      IF v_refusal IS NOT NULL THEN
        RETURN sefta_private.fn_error(403, 'forbidden', v_refusal);
      END IF;
    END IF;
    IF v_uid IS NULL THEN
      RETURN sefta_private.fn_error(404, 'user_not_found', 'User not found');
    END IF;
    PERFORM sefta_private.set_auth_password(v_uid, v_password);
    v_own := CASE WHEN v_uid = auth.uid() THEN coalesce(auth.jwt() ->> 'session_id', '') ELSE '' END;
    DELETE FROM auth.sessions s WHERE s.user_id = v_uid AND s.id::text <> v_own;
    RETURN sefta_private.fn_reply(200, jsonb_build_object('id', v_uid::text, 'email', v_email));
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT;
    IF v_state = '22023' THEN
      RETURN sefta_private.fn_error(422, 'weak_password', v_message);
    ELSIF v_state = 'P0002' THEN
      RETURN sefta_private.fn_error(404, 'user_not_found', 'User not found');
    END IF;
    RETURN sefta_private.fn_account_server_error('change-account-password', v_state, v_message);
  END;
END
$$;

-- create-student-account: a student's app account in one transaction: the checks of prepare_student_account (the
-- student exists, has a school and no account yet, is not hidden; the caller may create accounts for that school;
-- the username is free in every letter case), the auth user, then complete_student_account (the users profile, the
-- student's fields and the issued password). With mustChangePassword true the account changes its password at its
-- first sign-in and the issued one is not kept for login sheets. Any failure undoes all of it.
-- Answer {uid, username, email, profile}.
CREATE OR REPLACE FUNCTION sefta_private.fn_create_student_account(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_caller text := sefta_private.fn_caller();
  v_student text;
  v_username text;
  v_email text;
  v_password text;
  v_must boolean;
  v_refusal jsonb;
  v_app jsonb;
  v_id uuid;
  v_profile jsonb;
  v_state text;
  v_message text;
BEGIN
  IF v_caller = 'anon' THEN
    RETURN sefta_private.fn_error(401, 'not_signed_in', 'سجّل الدخول أولاً لإدارة الحسابات');
  END IF;
  IF NOT p_parsed OR jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_error(400, 'invalid_request', 'The request body must be a JSON object');
  END IF;
  v_student := sefta_private.trim_ws(sefta_private.fn_text(p_body, 'studentId'));
  v_username := lower(sefta_private.trim_ws(sefta_private.fn_text(p_body, 'username')));
  v_email := lower(sefta_private.trim_ws(sefta_private.fn_text(p_body, 'email')));
  v_password := sefta_private.trim_ws(sefta_private.fn_text(p_body, 'password'));
  v_must := p_body -> 'mustChangePassword' = 'true'::jsonb;
  IF v_student = '' OR strpos(v_student, '/') > 0 THEN
    RETURN sefta_private.fn_error(422, 'validation_failed', 'studentId is missing or invalid');
  END IF;
  IF v_username !~ '^[a-z0-9._-]{3,30}$' THEN
    RETURN sefta_private.fn_error(422, 'validation_failed', 'username must be 3 to 30 of a-z, 0-9, ''.'', ''_'' and ''-''');
  END IF;
  -- The login e-mail is the username at the deployment's account domain, nothing else.
  IF NOT sefta_private.fn_plausible_email(v_email) OR split_part(v_email, '@', 1) <> v_username THEN
    RETURN sefta_private.fn_error(422, 'validation_failed', 'email must be the username at the account domain');
  END IF;
  IF sefta_private.fn_password_problem(v_password) IS NOT NULL THEN
    RETURN sefta_private.fn_password_problem(v_password);
  END IF;
  BEGIN
    v_refusal := sefta_private.prepare_student_account(v_student, v_username, v_email, v_caller = 'person');
    IF v_refusal IS NOT NULL THEN
      RETURN sefta_private.fn_error(coalesce((v_refusal ->> 'status')::integer, 409), v_refusal ->> 'error', v_refusal ->> 'message');
    END IF;
    v_app := jsonb_build_object('created_by', 'service', 'created_by_role', 'service', 'created_for_role', 'student');
    IF v_caller = 'person' THEN
      v_app := v_app || jsonb_build_object('created_by', auth.uid()::text, 'created_by_role', sefta_private.caller_role());
    END IF;
    -- The student's school, whoever made the account: the scope change-account-password trusts.
    v_app := v_app || jsonb_build_object('created_for_school_ids', to_jsonb(ARRAY[sefta_private.trim_ws(
               sefta_private.student_field_text(sefta_private.student_record_data(v_student) -> 'schoolId'))]));
    v_id := sefta_private.create_auth_user(v_email, v_password, '{}'::jsonb, v_app);
    v_profile := sefta_private.complete_student_account(v_student, v_id, v_username, v_email, v_password);
    IF v_must THEN
      UPDATE public.sefta_documents d
         SET data = d.data || jsonb_build_object('mustChangePassword', true,
                                                 'registrationStatus', sefta_private.student_field_text(
                                                     sefta_private.student_record_data(v_student) -> 'registrationStatus'))
       WHERE d.path = 'users/' || v_id::text
      RETURNING d.data INTO v_profile;
      DELETE FROM sefta_private.student_platform_passwords k WHERE k.path = 'students/' || v_student;
    END IF;
    -- The username's uniqueness is judged at commit; judged now, a race lost to another transaction is this answer.
    SET CONSTRAINTS ALL IMMEDIATE;
    RETURN sefta_private.fn_reply(200, jsonb_build_object('uid', v_id::text, 'username', v_username, 'email', v_email,
                                                          'profile', coalesce(v_profile, '{}'::jsonb)));
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT;
    -- 23505: the e-mail already has an account, or another transaction took the username: take another username.
    IF v_state = '23505' THEN
      RETURN sefta_private.fn_error(409, 'username_taken', 'اسم المستخدم مستخدم لحساب آخر');
    ELSIF v_state = '22023' THEN
      RETURN sefta_private.fn_error(422, 'validation_failed', v_message);
    END IF;
    RETURN sefta_private.fn_account_server_error('create-student-account', v_state, v_message);
  END;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The system administrator's functions (people only; sefta_private.require_super_admin inside).

-- create-user-account: {email, password, profile, linkSchool}: the sign-in account and its users profile together
-- (sefta_private.admin_create_user_account).
CREATE OR REPLACE FUNCTION sefta_private.fn_create_user_account(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_password text;
  v_result jsonb;
  v_state text;
  v_message text;
BEGIN
  IF sefta_private.fn_caller() <> 'person' THEN
    RETURN sefta_private.fn_admin_failure(401, 'not_signed_in', 'سجّل الدخول بحساب مدير النظام أولاً');
  END IF;
  IF NOT p_parsed OR jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_admin_failure(400, 'invalid_request', 'The request body must be a JSON object');
  END IF;
  IF jsonb_typeof(p_body -> 'profile') IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_admin_failure(400, 'invalid_request', 'profile must be a JSON object');
  END IF;
  v_password := sefta_private.trim_ws(sefta_private.fn_text(p_body, 'password'));
  IF length(v_password) < 6 THEN
    RETURN sefta_private.fn_admin_failure(422, 'weak_password', 'كلمة المرور يجب ألا تقل عن 6 أحرف');
  END IF;
  BEGIN
    v_result := sefta_private.admin_create_user_account(lower(sefta_private.trim_ws(sefta_private.fn_text(p_body, 'email'))),
                                                        v_password, p_body -> 'profile',
                                                        p_body -> 'linkSchool' = 'true'::jsonb);
    SET CONSTRAINTS ALL IMMEDIATE;
    RETURN sefta_private.fn_reply(200, v_result);
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT;
    RETURN sefta_private.fn_admin_refusal(v_state, v_message, 'create-user-account');
  END;
END
$$;

-- deleteUserAccount: {userId, uid}: users/<userId> and the sign-in account it names
-- (sefta_private.admin_delete_user_account).
CREATE OR REPLACE FUNCTION sefta_private.fn_delete_user_account(p_body jsonb, p_parsed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_result jsonb;
  v_state text;
  v_message text;
BEGIN
  IF sefta_private.fn_caller() <> 'person' THEN
    RETURN sefta_private.fn_admin_failure(401, 'not_signed_in', 'سجّل الدخول بحساب مدير النظام أولاً');
  END IF;
  IF NOT p_parsed OR jsonb_typeof(p_body) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.fn_admin_failure(400, 'invalid_request', 'The request body must be a JSON object');
  END IF;
  BEGIN
    v_result := sefta_private.admin_delete_user_account(sefta_private.fn_text(p_body, 'userId'),
                                                        sefta_private.fn_text(p_body, 'uid'));
    SET CONSTRAINTS ALL IMMEDIATE;
    RETURN sefta_private.fn_reply(200, v_result);
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS v_state = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT;
    RETURN sefta_private.fn_admin_refusal(v_state, v_message, 'deleteUserAccount');
  END;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The entry point. p_body is the request body as sent (JSON text; empty or absent for none).

CREATE OR REPLACE FUNCTION public.sefta_function_v1(p_name text, p_body text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_body jsonb;
  v_parsed boolean := true;
BEGIN
  IF p_body IS NOT NULL AND btrim(p_body, E' \t\r\n') <> '' THEN
    BEGIN
      v_body := p_body::jsonb;
    EXCEPTION WHEN OTHERS THEN
      v_parsed := false;
    END;
  END IF;
  CASE p_name
    WHEN 'send-notification' THEN RETURN sefta_private.fn_send_notification(v_body, v_parsed);
    WHEN 'sefta-release-delivery' THEN RETURN sefta_private.fn_release_delivery(v_body, v_parsed);
    WHEN 'profile-photo' THEN RETURN sefta_private.fn_profile_photo(v_body, v_parsed);
    WHEN 'create-account' THEN RETURN sefta_private.fn_create_account(v_body, v_parsed);
    WHEN 'change-account-password' THEN RETURN sefta_private.fn_change_account_password(v_body, v_parsed);
    WHEN 'create-student-account' THEN RETURN sefta_private.fn_create_student_account(v_body, v_parsed);
    WHEN 'create-user-account' THEN RETURN sefta_private.fn_create_user_account(v_body, v_parsed);
    WHEN 'deleteUserAccount' THEN RETURN sefta_private.fn_delete_user_account(v_body, v_parsed);
    ELSE RETURN sefta_private.fn_error(404, 'not_found', 'Requested function was not found');
  END CASE;
END
$$;

REVOKE EXECUTE ON FUNCTION
  sefta_private.fn_reply(integer, jsonb), sefta_private.fn_error(integer, text, text, jsonb), sefta_private.fn_caller(),
  sefta_private.fn_text(jsonb, text), sefta_private.fn_present(jsonb, text), sefta_private.fn_plausible_email(text),
  sefta_private.fn_password_problem(text), sefta_private.fn_admin_failure(integer, text, text),
  sefta_private.fn_admin_refusal(text, text, text), sefta_private.fn_account_server_error(text, text, text),
  sefta_private.fn_send_notification(jsonb, boolean), sefta_private.fn_release_delivery(jsonb, boolean),
  sefta_private.fn_photo_image(text, text), sefta_private.fn_photo_invalid(text), sefta_private.fn_profile_photo(jsonb, boolean),
  sefta_private.fn_create_account(jsonb, boolean), sefta_private.fn_change_account_password(jsonb, boolean),
  sefta_private.fn_create_student_account(jsonb, boolean), sefta_private.fn_create_user_account(jsonb, boolean),
  sefta_private.fn_delete_user_account(jsonb, boolean)
  FROM PUBLIC, anon, authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_function_v1(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.sefta_function_v1(text, text) TO anon, authenticated, service_role;
