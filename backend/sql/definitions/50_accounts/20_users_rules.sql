-- Access rules of collection users (users/<auth user id>; older records under a store-made id until
-- their owner's first sign-in claims them).
--
-- Reading:  the owner reads their own record; managers and owners (role investor) read the records
--           that share one of their schools; the system administrator reads all (10_documents).
--           Nobody signed out reads anything (anon has no rights on the table); the sign-in page uses
--           sefta_find_login_v1 instead.
-- Writing:  the owner writes their own record, managers write teacher and student records that lie
--           wholly inside their own schools, the administrator writes all. What may change is decided
--           key by key by the guard trigger below: the guarded keys (role, scope, activity and sign-in
--           identity) change only for those entitled to them.
-- Deleting: the system administrator only (10_documents); the guard refuses everybody else as well.
-- Passwords: a password written into a record (the stored password a not yet claimed record is
--           claimed with) never stays in the document: a trigger moves a bcrypt hash of it into
--           sefta_private.user_password_hashes, out of every client's reach.

-- Merges: a merge (sefta_merge_document_v1, or any INSERT … ON CONFLICT (path) DO UPDATE) proposes
--           for insertion a row holding only the keys it writes. As for students, the stored record
--           decides: the guard judges the stored record with the written keys over it, and the
--           manager rules have an insert-check fallback and an extra read rule on the same merged
--           record. The update the upsert then makes is judged on the real result by the guard and
--           the update rules, so every guarded key keeps its rule.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The schools whose staff records the caller reads: a manager's or an owner's (role investor) own
-- schools, none for everyone else. One value per statement for the staff read rule: the role and the
-- schools come from one reading of the caller. Its twin takes the caller as a value (see
-- 10_documents/10_rule_helpers.sql).
CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) IN ('manager', 'investor')
              THEN sefta_private.caller_school_ids_of(p_caller) ELSE '{}'::text[] END
$$;

-- The twins read the caller's profile only, so the helpers give them the profile alone (one key look-up).
CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := ROW(auth.uid(), sefta_private.caller_profile(), NULL, NULL);
BEGIN
  RETURN sefta_private.caller_staff_reader_schools_of(v_caller);
END
$$;

-- Those of the schools above whose text no JSON value but a string or a number gives as text (not true, false,
-- nor an object's or a list's text): a record whose stored school_id is one of them names that school with a
-- string or a number, so the staff read rule needs no look at the record's JSON for it.
CREATE OR REPLACE FUNCTION sefta_private.plain_school_ids(p_ids text[]) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_id text;
  v_plain text[] := '{}';
BEGIN
  FOREACH v_id IN ARRAY coalesce(p_ids, '{}') LOOP
    IF v_id NOT IN ('true', 'false') AND left(v_id, 1) NOT IN ('{', '[') THEN
      v_plain := v_plain || v_id;
    END IF;
  END LOOP;
  RETURN v_plain;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_plain_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT sefta_private.plain_school_ids(sefta_private.caller_staff_reader_schools_of(p_caller))
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_plain_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := ROW(auth.uid(), sefta_private.caller_profile(), NULL, NULL);
BEGIN
  RETURN sefta_private.caller_staff_reader_plain_schools_of(v_caller);
END
$$;

-- Those of the given ids that a JSON value other than a string gives as text (->> or jsonb_array_elements_text):
-- a number (as jsonb prints it: digits, a sign, a decimal part), true, false, or an object's or a list's text. Only
-- a record naming one of these ids with such a value needs its lists walked element by element; every other id is
-- found by the operators on strings (?| and @>), which look at string elements alone.
CREATE OR REPLACE FUNCTION sefta_private.unplain_school_ids(p_ids text[]) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_id text;
  v_out text[] := '{}';
BEGIN
  FOREACH v_id IN ARRAY coalesce(p_ids, '{}') LOOP
    IF v_id ~ '^-?[0-9]+(\.[0-9]+)?$' OR v_id IN ('true', 'false') OR left(v_id, 1) IN ('{', '[') THEN
      v_out := v_out || v_id;
    END IF;
  END LOOP;
  RETURN v_out;
END
$$;

-- For each id, the list [{"schoolId": "<id>"}]: an assignments list contains it (@>) exactly when one of its
-- entries is an object whose schoolId is that string.
CREATE OR REPLACE FUNCTION sefta_private.school_assignment_probes(p_ids text[]) RETURNS jsonb[]
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_id text;
  v_out jsonb[] := '{}';
BEGIN
  FOREACH v_id IN ARRAY coalesce(p_ids, '{}') LOOP
    v_out := v_out || jsonb_build_array(jsonb_build_object('schoolId', v_id));
  END LOOP;
  RETURN v_out;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_unplain_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT sefta_private.unplain_school_ids(sefta_private.caller_staff_reader_schools_of(p_caller))
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_unplain_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := ROW(auth.uid(), sefta_private.caller_profile(), NULL, NULL);
BEGIN
  RETURN sefta_private.caller_staff_reader_unplain_schools_of(v_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_assignment_probes_of(p_caller sefta_private.caller) RETURNS jsonb[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT sefta_private.school_assignment_probes(sefta_private.caller_staff_reader_schools_of(p_caller))
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_staff_reader_assignment_probes() RETURNS jsonb[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := ROW(auth.uid(), sefta_private.caller_profile(), NULL, NULL);
BEGIN
  RETURN sefta_private.caller_staff_reader_assignment_probes_of(v_caller);
END
$$;

-- The data of a live users row by path, read with the definer's rights ('{}' never; null when none).
CREATE OR REPLACE FUNCTION sefta_private.users_record_data(p_path text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data FROM public.sefta_documents d
   WHERE d.path = p_path AND d.collection_path = 'users'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- The keys that decide what an account is and may do. A write that changes one of them (adds,
-- removes or alters it) needs an entitled caller. JSON null counts as missing.
CREATE OR REPLACE FUNCTION sefta_private.users_guarded_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT ARRAY[
    -- role and its refinements
    'role', 'appRole', 'accountType', 'isFounder', 'committeeAccount', 'readOnly',
    -- school scope and the bindings that widen it
    'schoolId', 'schoolIds', 'schoolNames', 'assignments', 'subjects', 'studentId', 'linkedStudentId',
    'monitorInvestorId', 'parentInvestorId', 'monitorScopeType', 'driverId', 'contractorId',
    -- account state
    'isActive', 'mustChangePassword', 'ostrelStudentAccountLocked', '_deleted',
    -- sign-in identity and secrets
    'uid', 'userUid', 'username', 'email', 'password', 'platformPassword', 'passwordHash'
  ]::text[]
$$;

-- Keys a manager may not set even on the teacher and student records of their own schools: they
-- turn an account into another kind of account (founder, committee, monitor, transport).
CREATE OR REPLACE FUNCTION sefta_private.users_manager_fixed_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT ARRAY['appRole', 'accountType', 'isFounder', 'committeeAccount', 'readOnly',
               'monitorInvestorId', 'parentInvestorId', 'monitorScopeType', 'driverId', 'contractorId']::text[]
$$;

-- True when the caller is a manager and the record is a teacher or student account whose schools
-- (all of them, at least one) are the caller's own schools, and it is not the caller's own record.
CREATE OR REPLACE FUNCTION sefta_private.caller_manages_user_record(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT p_data IS NOT NULL
     AND sefta_private.caller_role() = 'manager'
     AND p_document_id IS DISTINCT FROM auth.uid()::text
     AND coalesce(p_data ->> 'role', '') IN ('teacher', 'student')
     AND cardinality(sefta_private.profile_school_ids(p_data)) > 0
     AND sefta_private.profile_school_ids(p_data) <@ sefta_private.caller_school_ids()
$$;

-- Whether an owner's change of one guarded key of their own record keeps its meaning. This is what
-- the sign-in's profile sync writes back: a trimmed role (a record without role becomes "teacher"),
-- isActive written as a boolean, mustChangePassword written as false when missing, uid and e-mail
-- set to the account's own, username trimmed. Clearing mustChangePassword is the owner's own choice
-- after changing the password, so setting it to false is allowed too.
CREATE OR REPLACE FUNCTION sefta_private.users_self_change_allowed(p_key text, p_old jsonb, p_new jsonb, p_document_id text)
RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  o jsonb := nullif(p_old -> p_key, 'null'::jsonb);   -- p_old null: the record is being created
  n jsonb := nullif(p_new -> p_key, 'null'::jsonb);
BEGIN
  CASE p_key
  WHEN 'isActive' THEN
    RETURN (coalesce(o, 'true'::jsonb) <> 'false'::jsonb) = (coalesce(n, 'true'::jsonb) <> 'false'::jsonb);
  WHEN 'mustChangePassword' THEN
    RETURN coalesce(n = 'true'::jsonb, false) = false OR coalesce(o = 'true'::jsonb, false) = coalesce(n = 'true'::jsonb, false);
  WHEN 'role' THEN
    IF p_old IS NULL OR jsonb_typeof(n) IS DISTINCT FROM 'string' THEN
      RETURN false;
    END IF;
    IF jsonb_typeof(o) = 'string' AND sefta_private.trim_ws(o #>> '{}') = n #>> '{}' THEN
      RETURN true;
    END IF;
    RETURN (o IS NULL OR (jsonb_typeof(o) = 'string' AND sefta_private.trim_ws(o #>> '{}') = ''))
           AND n = '"teacher"'::jsonb;
  WHEN 'uid' THEN
    RETURN n = to_jsonb(p_document_id);
  WHEN 'email' THEN
    RETURN n IS NOT NULL AND n = to_jsonb(sefta_private.auth_email_of(p_document_id))
           AND sefta_private.auth_email_of(p_document_id) <> '';
  WHEN 'username' THEN
    IF p_old IS NULL OR jsonb_typeof(n) IS DISTINCT FROM 'string' THEN
      RETURN false;
    END IF;
    IF o IS NULL THEN
      RETURN n = '""'::jsonb;
    END IF;
    RETURN jsonb_typeof(o) = 'string' AND sefta_private.trim_ws(o #>> '{}') = n #>> '{}';
  ELSE
    RETURN false;
  END CASE;
END
$$;

-- True when another live users record already uses this username or e-mail.
CREATE OR REPLACE FUNCTION sefta_private.users_identifier_taken(p_key text, p_value text, p_path text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM public.sefta_documents d
                  WHERE d.collection_path = 'users'
                    AND d.data @> jsonb_build_object(p_key, p_value)
                    AND d.path <> p_path
                    AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb)
$$;

-- The record a merge of p_data into the live users row at p_path leads to (p_data alone when there
-- is none).
CREATE OR REPLACE FUNCTION sefta_private.users_merge_result(p_path text, p_data jsonb) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT CASE WHEN jsonb_typeof(s.data) = 'object' AND jsonb_typeof(p_data) = 'object' THEN s.data || p_data ELSE p_data END
    FROM (SELECT sefta_private.users_record_data(p_path) AS data) s
$$;

-- ---------------------------------------------------------------------------------------------
-- The guard. Runs with the caller's rights (not SECURITY DEFINER) so that current_user tells who
-- writes: the API roles anon and authenticated are checked; the service role, the table owner and
-- the server's own SECURITY DEFINER procedures (which check their callers themselves) pass.

CREATE OR REPLACE FUNCTION sefta_private.guard_users_record() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_old jsonb;
  v_new jsonb;
  v_uid text;
  v_level text;
  v_key text;
  v_value text;
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;

  IF TG_OP = 'DELETE' THEN
    IF OLD.collection_path = 'users' AND NOT sefta_private.is_super_admin() THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = 'حذف حسابات المستخدمين من صلاحية مدير النظام فقط';
    END IF;
    RETURN OLD;
  END IF;

  IF NEW.collection_path <> 'users' AND (TG_OP = 'INSERT' OR OLD.collection_path <> 'users') THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.path <> OLD.path THEN
    IF NOT sefta_private.is_super_admin() THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن نقل حساب مستخدم إلى مسار آخر';
    END IF;
    RETURN NEW;
  END IF;

  -- The stored record, and the record the write leads to. An insert that meets a stored live row is
  -- an upsert: a merge proposes only the keys it writes, so it is judged by the stored record with
  -- those keys written over it (keys it does not name stay as stored). The update that follows is
  -- judged again on the row it really makes (a whole replacement, or keys a merge removes).
  IF TG_OP = 'UPDATE' THEN
    v_old := OLD.data;
    IF coalesce(v_old -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
      v_old := NULL;
    END IF;
    v_new := NEW.data;
  ELSE
    v_old := sefta_private.users_record_data(NEW.path);
    v_new := CASE WHEN jsonb_typeof(v_old) = 'object' THEN v_old || NEW.data ELSE NEW.data END;
  END IF;

  -- Read here, not on entry: a write of any other collection's rows never needs it.
  v_uid := auth.uid()::text;
  IF sefta_private.is_super_admin() THEN
    v_level := 'admin';
  ELSIF sefta_private.caller_manages_user_record(NEW.document_id, v_new)
        AND (v_old IS NULL OR sefta_private.caller_manages_user_record(NEW.document_id, v_old)) THEN
    v_level := 'manager';
  ELSIF v_uid IS NOT NULL AND NEW.document_id = v_uid THEN
    v_level := 'self';
  ELSE
    v_level := 'none';
  END IF;

  FOREACH v_key IN ARRAY sefta_private.users_guarded_keys() LOOP
    IF nullif(v_old -> v_key, 'null'::jsonb) IS NOT DISTINCT FROM nullif(v_new -> v_key, 'null'::jsonb) THEN
      CONTINUE;
    END IF;
    IF v_level = 'admin'
       OR (v_level = 'manager' AND NOT v_key = ANY (sefta_private.users_manager_fixed_keys()))
       OR (v_level = 'self' AND sefta_private.users_self_change_allowed(v_key, v_old, v_new, NEW.document_id)) THEN
      CONTINUE;
    END IF;
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = format('لا يحق لك تغيير الحقل "%s" في حساب المستخدم', v_key),
      DETAIL = format('users/%s: the field %s is changed only by those entitled to manage this account', NEW.document_id, v_key);
  END LOOP;

  -- A username or login e-mail names one account only: the sign-in lookup must not find two.
  FOREACH v_key IN ARRAY ARRAY['username', 'email'] LOOP
    IF jsonb_typeof(v_new -> v_key) = 'string'
       AND (v_old IS NULL OR (v_old -> v_key) IS DISTINCT FROM (v_new -> v_key)) THEN
      v_value := v_new ->> v_key;
      IF v_value <> '' AND sefta_private.users_identifier_taken(v_key, v_value, NEW.path) THEN
        RAISE EXCEPTION USING ERRCODE = '23505',
          MESSAGE = CASE WHEN v_key = 'username' THEN format('اسم المستخدم "%s" مستخدم لحساب آخر', v_value)
                         ELSE format('البريد "%s" مستخدم لحساب آخر', v_value) END;
      END IF;
    END IF;
  END LOOP;
  RETURN NEW;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Stored passwords: hashed, kept apart from the document (table sefta_private.user_password_hashes,
-- migration 0051).

REVOKE ALL ON sefta_private.user_password_hashes FROM PUBLIC, anon, authenticated, service_role;

-- password (the stored password of a record without an account) and platformPassword (a password
-- some administration pages kept) are taken out of the document; the first non-empty of them,
-- trimmed as every sign-in trims, is kept as a bcrypt hash. An empty text removes the stored hash;
-- a write without these keys leaves it as it is. passwordHash is never accepted in a document.
CREATE OR REPLACE FUNCTION sefta_private.hash_users_password() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text;
  v_password text;
  v_given boolean := false;
BEGIN
  IF TG_OP = 'UPDATE' AND OLD.path <> NEW.path THEN
    UPDATE sefta_private.user_password_hashes SET path = NEW.path WHERE path = OLD.path;
  END IF;
  IF NEW.collection_path <> 'users' OR NOT (NEW.data ?| ARRAY['password', 'platformPassword', 'passwordHash']) THEN
    RETURN NEW;
  END IF;
  FOREACH v_key IN ARRAY ARRAY['password', 'platformPassword'] LOOP
    IF jsonb_typeof(NEW.data -> v_key) IN ('string', 'number') THEN
      v_given := true;
      IF v_password IS NULL AND sefta_private.trim_ws(NEW.data ->> v_key) <> '' THEN
        v_password := sefta_private.trim_ws(NEW.data ->> v_key);
      END IF;
    END IF;
  END LOOP;
  NEW.data := NEW.data - 'password' - 'platformPassword' - 'passwordHash';
  IF v_password IS NOT NULL THEN
    INSERT INTO sefta_private.user_password_hashes (path, password_hash, updated_at)
    VALUES (NEW.path, extensions.crypt(v_password, extensions.gen_salt('bf', 8)), now())
    ON CONFLICT (path) DO UPDATE SET password_hash = EXCLUDED.password_hash, updated_at = EXCLUDED.updated_at;
  ELSIF v_given THEN
    DELETE FROM sefta_private.user_password_hashes WHERE path = NEW.path;
  END IF;
  RETURN NEW;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.forget_users_password() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  DELETE FROM sefta_private.user_password_hashes WHERE path = OLD.path;
  RETURN OLD;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.users_record_data(text), sefta_private.users_guarded_keys(),
  sefta_private.users_manager_fixed_keys(), sefta_private.caller_manages_user_record(text, jsonb),
  sefta_private.users_self_change_allowed(text, jsonb, jsonb, text), sefta_private.users_identifier_taken(text, text, text),
  sefta_private.guard_users_record(), sefta_private.hash_users_password(), sefta_private.forget_users_password()
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.users_record_data(text), sefta_private.users_guarded_keys(),
  sefta_private.users_manager_fixed_keys(), sefta_private.caller_manages_user_record(text, jsonb),
  sefta_private.users_self_change_allowed(text, jsonb, jsonb, text), sefta_private.users_identifier_taken(text, text, text)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION sefta_private.caller_staff_reader_schools(), sefta_private.caller_staff_reader_plain_schools(),
  sefta_private.caller_staff_reader_unplain_schools(), sefta_private.caller_staff_reader_assignment_probes()
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.caller_staff_reader_schools(), sefta_private.caller_staff_reader_plain_schools(),
  sefta_private.caller_staff_reader_unplain_schools(), sefta_private.caller_staff_reader_assignment_probes()
  TO authenticated, service_role;
-- The twins judge any caller given as a value: the helpers and the realtime server's own session call them,
-- never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_staff_reader_schools_of(sefta_private.caller),
  sefta_private.caller_staff_reader_plain_schools_of(sefta_private.caller), sefta_private.plain_school_ids(text[]),
  sefta_private.caller_staff_reader_unplain_schools_of(sefta_private.caller),
  sefta_private.caller_staff_reader_assignment_probes_of(sefta_private.caller), sefta_private.unplain_school_ids(text[]),
  sefta_private.school_assignment_probes(text[])
  FROM PUBLIC, anon, authenticated, service_role;
REVOKE EXECUTE ON FUNCTION sefta_private.users_merge_result(text, jsonb) FROM PUBLIC, anon, authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.users_merge_result(text, jsonb) TO authenticated, service_role;

-- Triggers fire in name order: the guard sees what the caller sent, then the password is hashed away.
DROP TRIGGER IF EXISTS sefta_documents_users_guard ON public.sefta_documents;
-- The guard and the hash are called only for the rows they act on (users rows; for the hash a row that carries a
-- password key or moves to another path): a write of hundreds of other rows pays no call per row.
CREATE TRIGGER sefta_documents_users_guard BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'users') EXECUTE FUNCTION sefta_private.guard_users_record();
DROP TRIGGER IF EXISTS sefta_documents_users_guard_delete ON public.sefta_documents;
CREATE TRIGGER sefta_documents_users_guard_delete BEFORE DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'users') EXECUTE FUNCTION sefta_private.guard_users_record();
DROP TRIGGER IF EXISTS sefta_documents_users_guard_update ON public.sefta_documents;
CREATE TRIGGER sefta_documents_users_guard_update BEFORE UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'users' OR NEW.collection_path = 'users')
  EXECUTE FUNCTION sefta_private.guard_users_record();
DROP TRIGGER IF EXISTS sefta_documents_users_hash ON public.sefta_documents;
CREATE TRIGGER sefta_documents_users_hash BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'users' AND NEW.data ?| ARRAY['password', 'platformPassword', 'passwordHash'])
  EXECUTE FUNCTION sefta_private.hash_users_password();
DROP TRIGGER IF EXISTS sefta_documents_users_hash_update ON public.sefta_documents;
CREATE TRIGGER sefta_documents_users_hash_update BEFORE UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.path IS DISTINCT FROM NEW.path
                     OR (NEW.collection_path = 'users' AND NEW.data ?| ARRAY['password', 'platformPassword', 'passwordHash']))
  EXECUTE FUNCTION sefta_private.hash_users_password();
DROP TRIGGER IF EXISTS sefta_documents_users_forget ON public.sefta_documents;
CREATE TRIGGER sefta_documents_users_forget AFTER DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'users') EXECUTE FUNCTION sefta_private.forget_users_password();

-- No password stays stored in the clear in a users record: the trigger above hashes it away on every
-- write, and this sweep covers rows written before the trigger existed (it finds none afterwards).
UPDATE public.sefta_documents SET data = data
 WHERE collection_path = 'users' AND data ?| ARRAY['password', 'platformPassword', 'passwordHash'];

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_users_read_own ON public.sefta_documents;
CREATE POLICY sefta_users_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'users' AND document_id = (SELECT auth.uid()::text));

DROP POLICY IF EXISTS sefta_users_read_school_staff ON public.sefta_documents;
CREATE POLICY sefta_users_read_school_staff ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'users'
         -- The record names one of the schools of a manager or owner caller (its schoolId, one of its
         -- schoolIds or an assignment's schoolId: the ids profile_school_ids gives), tested in place
         -- so a list of staff costs no function call per row. The stored school_id (the schoolId as text)
         -- settles a plain school id without reading the JSON. A record of another school (half of a
         -- school's list read by the school's name is other schools' staff, for a manager of two) is settled
         -- by the operators on strings: ?| finds a schoolIds string, @> an assignment whose schoolId is the
         -- string; the lists are walked element by element only for ids that a number, true, false, an
         -- object or a list would also give as text (unplain_school_ids), which no such operator matches.
         AND (school_id = ANY ((SELECT sefta_private.caller_staff_reader_plain_schools())::text[])
              OR (jsonb_typeof(data -> 'schoolId') IN ('string', 'number')
                  AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_staff_reader_schools())::text[]))
              OR (jsonb_typeof(data -> 'schoolIds') = 'array'
                  AND ((data -> 'schoolIds') ?| (SELECT sefta_private.caller_staff_reader_schools())::text[]
                       OR (cardinality((SELECT sefta_private.caller_staff_reader_unplain_schools())::text[]) > 0
                           AND EXISTS (SELECT 1 FROM jsonb_array_elements_text(data -> 'schoolIds') AS e(id)
                                        WHERE e.id = ANY ((SELECT sefta_private.caller_staff_reader_unplain_schools())::text[])))))
              OR (jsonb_typeof(data -> 'assignments') = 'array'
                  AND ((data -> 'assignments') @> ANY ((SELECT sefta_private.caller_staff_reader_assignment_probes())::jsonb[])
                       OR (cardinality((SELECT sefta_private.caller_staff_reader_unplain_schools())::text[]) > 0
                           AND EXISTS (SELECT 1 FROM jsonb_array_elements(data -> 'assignments') AS a(item)
                                        WHERE jsonb_typeof(a.item) = 'object'
                                          AND a.item ->> 'schoolId' = ANY ((SELECT sefta_private.caller_staff_reader_unplain_schools())::text[])))))));

DROP POLICY IF EXISTS sefta_users_insert_own ON public.sefta_documents;
CREATE POLICY sefta_users_insert_own ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'users' AND document_id = (SELECT auth.uid()::text));

DROP POLICY IF EXISTS sefta_users_update_own ON public.sefta_documents;
CREATE POLICY sefta_users_update_own ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'users' AND document_id = (SELECT auth.uid()::text))
  WITH CHECK (collection_path = 'users' AND document_id = (SELECT auth.uid()::text));

-- A manager's merge proposal (no role, or no school key: stored teacher and student records carry
-- both) is judged by the merged record. For a stored row the merged record is the row itself, so
-- these rules never let a manager read or write more than the rules on whole records.
DROP POLICY IF EXISTS sefta_users_read_merge_proposal ON public.sefta_documents;
CREATE POLICY sefta_users_read_merge_proposal ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'users'
         AND (SELECT sefta_private.caller_role()) = 'manager'
         AND NOT (data ? 'role' AND data ?| ARRAY['schoolId', 'schoolIds', 'assignments'])
         AND sefta_private.caller_manages_user_record(document_id, sefta_private.users_merge_result(path, data)));

-- True when a backend account exists (deleted or not) under the record's id or the account id it
-- names (uid, else userUid): such a record is made by the server functions that create accounts, not
-- written into being by a client.
CREATE OR REPLACE FUNCTION sefta_private.users_record_names_an_account(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM auth.users u
                  WHERE u.id::text IN (lower(p_document_id),
                                       lower(coalesce(nullif(p_data -> 'uid', 'null'::jsonb) #>> '{}',
                                                      nullif(p_data -> 'userUid', 'null'::jsonb) #>> '{}', ''))))
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.users_record_names_an_account(text, jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.users_record_names_an_account(text, jsonb) TO authenticated, service_role;

-- A manager's insert is a write onto the live record of a teacher or student they manage (an upsert,
-- judged by the record it leads to), or a new record that names no account (an old-style record with
-- a stored password, claimed later with that password). A manager never makes the record of an
-- account: given their school's scope it would open the account's password to them.
DROP POLICY IF EXISTS sefta_users_insert_managed ON public.sefta_documents;
CREATE POLICY sefta_users_insert_managed ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'users'
              AND (sefta_private.caller_manages_user_record(document_id, data)
                   OR sefta_private.caller_manages_user_record(document_id, sefta_private.users_merge_result(path, data)))
              AND (sefta_private.users_record_data(path) IS NOT NULL
                   OR NOT sefta_private.users_record_names_an_account(document_id, data)));

DROP POLICY IF EXISTS sefta_users_update_managed ON public.sefta_documents;
CREATE POLICY sefta_users_update_managed ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'users' AND sefta_private.caller_manages_user_record(document_id, data))
  WITH CHECK (collection_path = 'users' AND sefta_private.caller_manages_user_record(document_id, data));
