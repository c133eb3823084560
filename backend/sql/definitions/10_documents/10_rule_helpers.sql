-- Helpers for the rules, in schema sefta_private (not exposed over REST). They read the caller's
-- own profile with the definer's rights, so a rule never depends on what the caller may read.
-- Policies call them as (SELECT fn()) so each is evaluated once per statement. The helpers the rules
-- call on every read are plpgsql: a plpgsql function keeps the plan of its query across calls, while
-- a SECURITY DEFINER SQL function is planned anew on every call (REST reads and realtime's
-- per-subscriber reads call them all the time).

-- Every helper that reads the caller has a twin <helper>_of(p_caller sefta_private.caller) that takes the caller
-- as a value (migration 0520: the auth id, the live profile, whether the auth account may act) and reads nothing
-- of the session's settings; the helper itself is its twin applied to current_caller(). The realtime checker
-- (definitions/20_realtime/checker.sql) computes the callers of all its subscriber groups at once with
-- callers_of and calls the twins on them, inside one statement. Twins that only look at the value are plain
-- immutable SQL, so PostgreSQL inlines them into that statement; none of them runs with the definer's rights
-- or reads the settings (the checker verifies that before it uses one).
-- A helper takes current_caller() into a variable and applies the twin to the variable: given a plain
-- variable, PostgreSQL inlines the twin into the helper's cached expression, whereas a twin given the call
-- itself runs as a separate SQL function, planned anew in every transaction (once per REST request).

-- Text trimmed of surrounding white space of every kind (tabs, new lines, ...), as the application
-- trims user input.
-- Plain SQL without a search path of its own, every name qualified: PostgreSQL inlines it into the statement or
-- the plpgsql expression that calls it, so a statement trimming a value of each of its rows (a save of 600
-- students' records, say) pays no function call per row. (A SQL function with its own search path is never
-- inlined and is planned anew at every call.)
CREATE OR REPLACE FUNCTION sefta_private.trim_ws(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT pg_catalog.regexp_replace(COALESCE(p_text, ''), '^[[:space:]]+|[[:space:]]+$', '', 'g')
$$;

-- The callers with the given auth ids, one row per id in their order (null ids, and ids of no auth user,
-- give a caller whose account may not act). One statement for any number of ids.
-- Its one plan serves every call (plan_cache_mode): a plan made for each call's array costs more than
-- running it, and the array's length does not change which plan is right.
-- student_record_live is looked up only for a profile whose role names a student and whose studentId is a
-- non-empty string: whether that students record is live (null for everyone else).
-- The query itself stands in callers_rows, a plain SQL function that PostgreSQL inlines into the query of each
-- reader with the definer's rights (callers_of for many ids, current_caller_read for the session's one), so the
-- single caller of a statement is read without a second function call around it. It reads the tables with the
-- rights of whoever runs it, so only those two run it.
CREATE OR REPLACE FUNCTION sefta_private.callers_rows(p_uids uuid[]) RETURNS SETOF sefta_private.caller
LANGUAGE sql STABLE AS $$
  -- Key lookups rather than joins planned on the tables' sizes: each id is one lookup in each table, whatever
  -- the planner thinks of the tables (a join planned on a small estimate compares every id with every row).
    SELECT i.uid,
           p.data,
           coalesce((SELECT NOT (a.email <> '' AND coalesce(a.email = b.blocked, false))
                       FROM (SELECT lower(coalesce(u.email, '')) AS email
                               FROM auth.users u
                              WHERE u.id = i.uid
                                AND u.deleted_at IS NULL
                                AND (u.banned_until IS NULL OR u.banned_until <= now())) AS a), false),
           CASE WHEN coalesce(p.data ->> 'role', '') LIKE '%student%'
                     AND jsonb_typeof(p.data -> 'studentId') = 'string' AND p.data ->> 'studentId' <> ''
                -- By the primary key too: a plan made while the table held few students could otherwise
                -- read the collection's index by its first column alone, and it would serve the session.
                THEN EXISTS (SELECT 1 FROM public.sefta_documents s
                              WHERE s.path = 'students/' || (p.data ->> 'studentId')
                                AND s.collection_path = 'students'
                                AND s.document_id = p.data ->> 'studentId'
                                AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                                AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb) END
      FROM unnest(p_uids) WITH ORDINALITY AS i(uid, ord)
      -- By the primary key (a path is always its collection and id): one lookup whatever the statistics say
      -- (a plan made before the users' profiles were counted walked a partial index of all users for each id).
      -- A lateral sub-select is run once per id, so it stays a lookup.
      LEFT JOIN LATERAL (SELECT d.data
                           FROM public.sefta_documents d
                          WHERE d.path = 'users/' || i.uid::text
                            AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) AS p ON true
      -- An empty setting blocks no one (and needs no trimming).
      CROSS JOIN (SELECT (SELECT lower(sefta_private.trim_ws(s.value)) FROM sefta_private.deployment_settings s
                           WHERE s.key = 'blocked_sign_in_email' AND s.value <> '') AS blocked) AS b
     ORDER BY i.ord
$$;

CREATE OR REPLACE FUNCTION sefta_private.callers_of(p_uids uuid[]) RETURNS SETOF sefta_private.caller
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN QUERY SELECT * FROM sefta_private.callers_rows(p_uids);
END
$$;

-- The key the kept caller is stored under: the statement's start time and the auth id, then a line break (neither
-- a time nor an id holds one, so the value that follows never runs into the key).
CREATE OR REPLACE FUNCTION sefta_private.statement_caller_key(p_uid uuid) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT statement_timestamp()::text || ' ' || coalesce(p_uid::text, '') || E'\n'
$$;

-- The text of the caller kept for this statement and caller, or null when none is kept.
CREATE OR REPLACE FUNCTION sefta_private.kept_caller_text() RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN starts_with(current_setting('sefta.statement_caller', true), sefta_private.statement_caller_key(auth.uid()))
              THEN substr(current_setting('sefta.statement_caller', true),
                          length(sefta_private.statement_caller_key(auth.uid())) + 1) END
$$;

CREATE OR REPLACE FUNCTION sefta_private.current_caller_read() RETURNS sefta_private.caller
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' SET plan_cache_mode = force_generic_plan AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_caller sefta_private.caller;
BEGIN
  SELECT * INTO v_caller FROM sefta_private.callers_rows(ARRAY[v_uid]);
  PERFORM set_config('sefta.statement_caller', sefta_private.statement_caller_key(v_uid) || v_caller::text, true);
  RETURN v_caller;
END
$$;

-- The caller of the session (auth.uid()), read once per statement.
-- A statement's rules and the helpers they call ask for the caller many times (each helper once, and a helper
-- called for each row, such as caller_writes_structure_of, once per row); each reading costs several key
-- look-ups. The first reading of a statement is kept in the transaction's setting sefta.statement_caller, under
-- the statement's start time and the auth id, and the later ones of the same statement and caller take it from
-- there. Within a statement the rules see the statement's snapshot, so they would read the same values anyway.
-- A write to the documents, the auth users or the deployment settings forgets the kept value (the triggers
-- below): a procedure that writes the caller's own profile and then judges the caller within one statement sees
-- its write, as before. The setting is local to the transaction, like the request's claims it derives from, and
-- is trusted no more than they are: whoever can set one can set the other.
-- current_caller() itself is plain SQL, inlined into each helper that asks for it: the kept value costs a reading
-- of the setting, and only the first reading of a statement calls current_caller_read (the definer's rights,
-- its own search path), which reads the caller and keeps it.
CREATE OR REPLACE FUNCTION sefta_private.current_caller() RETURNS sefta_private.caller
LANGUAGE sql STABLE AS $$
  SELECT coalesce(sefta_private.kept_caller_text()::sefta_private.caller, sefta_private.current_caller_read())
$$;

-- Forgets the kept caller (statement triggers on every table the caller value is read from).
CREATE OR REPLACE FUNCTION sefta_private.forget_statement_caller() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF coalesce(current_setting('sefta.statement_caller', true), '') <> '' THEN
    PERFORM set_config('sefta.statement_caller', '', true);
  END IF;
  RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_forget_caller ON public.sefta_documents;
CREATE TRIGGER sefta_documents_forget_caller AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON public.sefta_documents
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_private.forget_statement_caller();
DROP TRIGGER IF EXISTS sefta_users_forget_caller ON auth.users;
CREATE TRIGGER sefta_users_forget_caller AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON auth.users
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_private.forget_statement_caller();
DROP TRIGGER IF EXISTS sefta_settings_forget_caller ON sefta_private.deployment_settings;
CREATE TRIGGER sefta_settings_forget_caller AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON sefta_private.deployment_settings
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_private.forget_statement_caller();

-- The caller's live users/<auth.uid()> document read alone (one key look-up; the account's state, which the rest
-- of the caller value costs, is not needed), or null.
CREATE OR REPLACE FUNCTION sefta_private.caller_profile_read() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN (SELECT d.data
            FROM public.sefta_documents d
           WHERE d.path = 'users/' || auth.uid()::text
             AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb);
END
$$;

-- The data of the caller's live users/<auth.uid()> document, or null: the profile of current_caller(), taken
-- from the caller kept for the statement when there is one, else read alone. Plain SQL like current_caller(), so a
-- helper that asks for the profile reads the setting and nothing more once the caller is kept; rules and
-- procedures call it with the caller's own rights too.
CREATE OR REPLACE FUNCTION sefta_private.caller_profile() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  -- A kept caller without a profile reads it again: none is found, as before.
  SELECT coalesce((sefta_private.kept_caller_text()::sefta_private.caller).profile, sefta_private.caller_profile_read())
$$;

-- The caller may act at all: a signed-in auth user that exists, is neither banned nor deleted, does
-- not use the blocked sign-in e-mail of the deployment settings, and whose profile does not say
-- isActive false.
CREATE OR REPLACE FUNCTION sefta_private.caller_is_active_of(p_caller sefta_private.caller) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce((p_caller).account_active, false)
         AND coalesce((p_caller).profile -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_is_active() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_is_active_of(v_caller);
END
$$;

-- The caller's role string from their profile ('' when none).
CREATE OR REPLACE FUNCTION sefta_private.caller_role_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce((p_caller).profile ->> 'role', '')
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_role() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_role_of(v_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.is_super_admin_of(p_caller sefta_private.caller) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT sefta_private.caller_is_active_of(p_caller) AND sefta_private.caller_role_of(p_caller) = 'superAdmin'
$$;

CREATE OR REPLACE FUNCTION sefta_private.is_super_admin() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.is_super_admin_of(v_caller);
END
$$;

-- The school ids a profile covers: schoolIds (in order, empty texts skipped), schoolId, then the
-- schoolId of each assignment; each once. Texts are not trimmed.
-- Plain plpgsql steps without any query: every rule and every realtime subscriber group computes it for
-- its caller, and a query (even one planned once) costs far more per call than walking the profile's few
-- entries. Without its own search_path: it reads no table and calls only built-in functions and operators,
-- which PostgreSQL always takes from pg_catalog first; a SET would cost a settings change on every call.
CREATE OR REPLACE FUNCTION sefta_private.profile_school_ids(p_profile jsonb) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_ids text[] := '{}';
  v_list jsonb;
  v_item jsonb;
  v_id text;
BEGIN
  v_list := p_profile -> 'schoolIds';
  IF jsonb_typeof(v_list) = 'array' THEN
    FOR i IN 0 .. jsonb_array_length(v_list) - 1 LOOP
      v_id := v_list ->> i;   -- as jsonb_array_elements_text renders it; null for a JSON null
      IF v_id <> '' AND NOT v_id = ANY (v_ids) THEN
        v_ids := v_ids || v_id;
      END IF;
    END LOOP;
  END IF;
  IF jsonb_typeof(p_profile -> 'schoolId') IN ('string', 'number') THEN
    v_id := p_profile ->> 'schoolId';
    IF v_id <> '' AND NOT v_id = ANY (v_ids) THEN
      v_ids := v_ids || v_id;
    END IF;
  END IF;
  v_list := p_profile -> 'assignments';
  IF jsonb_typeof(v_list) = 'array' THEN
    FOR i IN 0 .. jsonb_array_length(v_list) - 1 LOOP
      v_item := v_list -> i;
      IF jsonb_typeof(v_item) = 'object' THEN
        v_id := v_item ->> 'schoolId';
        IF v_id <> '' AND NOT v_id = ANY (v_ids) THEN
          v_ids := v_ids || v_id;
        END IF;
      END IF;
    END LOOP;
  END IF;
  RETURN v_ids;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_school_ids_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT sefta_private.profile_school_ids(coalesce((p_caller).profile, '{}'::jsonb))
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_school_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_school_ids_of(v_caller);
END
$$;

-- Values gated by the caller's role, each one value per statement for the rules. A rule that admits a role in
-- a set to the rows of its schools (or to the rows naming its own id) tests the row against one of these, so it
-- asks for one per-statement value instead of two: every (SELECT helper()) of the table's rules is set up at
-- every signed-in statement, whichever collection it reads, and that set-up is most of what the rules cost a
-- short list. Each is exactly the pair it stands for: the schools (or the id) when the role (untrimmed, as
-- caller_role gives it) is in the set, and none (an empty list, a null id) otherwise.
CREATE OR REPLACE FUNCTION sefta_private.caller_staff_school_ids_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) IN ('manager', 'investor', 'founder', 'monitor')
              THEN sefta_private.caller_school_ids_of(p_caller) ELSE '{}'::text[] END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_staff_school_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_staff_school_ids_of(v_caller);
END
$$;

-- The school staff above and the exam committees.
CREATE OR REPLACE FUNCTION sefta_private.caller_exam_staff_school_ids_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) IN ('manager', 'investor', 'founder', 'monitor', 'examCommittee')
              THEN sefta_private.caller_school_ids_of(p_caller) ELSE '{}'::text[] END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_exam_staff_school_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_exam_staff_school_ids_of(v_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_school_ids_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) = 'teacher'
              THEN sefta_private.caller_school_ids_of(p_caller) ELSE '{}'::text[] END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_school_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_teacher_school_ids_of(v_caller);
END
$$;

-- The caller's auth id as text when the role is teacher, examCommittee or investor respectively; null otherwise.
CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_uid_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) = 'teacher' THEN (p_caller).uid::text END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_uid() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_teacher_uid_of(v_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_committee_uid_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) = 'examCommittee' THEN (p_caller).uid::text END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_committee_uid() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_committee_uid_of(v_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_investor_uid_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) = 'investor' THEN (p_caller).uid::text END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_investor_uid() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_investor_uid_of(v_caller);
END
$$;

-- True when school_id is one of the caller's schools.
-- A rule on a list tests the row in place instead (document_id = ANY ((SELECT caller_school_ids())::text[])),
-- so the caller's schools are read once per statement.
CREATE OR REPLACE FUNCTION sefta_private.in_caller_schools(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> '' AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- The first segment of a collection path: the collection whose rules apply.
CREATE OR REPLACE FUNCTION sefta_private.collection_of(p_collection_path text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT split_part(p_collection_path, '/', 1)
$$;

-- created_at belongs to the server: set on insert, never changed afterwards (trigger in 20_table_rules.sql).
CREATE OR REPLACE FUNCTION sefta_private.keep_created_at() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    NEW.created_at := clock_timestamp();
  ELSE
    NEW.created_at := OLD.created_at;
  END IF;
  RETURN NEW;
END
$$;

-- Collections that only server procedures write (payments, their correction records, closings): a signed-in or
-- anonymous caller's direct insert, update or delete is refused with the Arabic message given as the trigger's
-- argument; the procedures run with the definer's rights and pass.
CREATE OR REPLACE FUNCTION sefta_private.refuse_direct_writes() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF current_user IN ('authenticated', 'anon') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = coalesce(TG_ARGV[0], 'لا تُكتب هذه السجلات مباشرة');
  END IF;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.refuse_direct_writes() FROM PUBLIC, anon;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_profile(), sefta_private.caller_is_active(), sefta_private.caller_role(),
  sefta_private.is_super_admin(), sefta_private.profile_school_ids(jsonb), sefta_private.caller_school_ids(),
  sefta_private.in_caller_schools(text), sefta_private.collection_of(text), sefta_private.keep_created_at(),
  sefta_private.callers_of(uuid[]), sefta_private.current_caller(), sefta_private.caller_is_active_of(sefta_private.caller),
  sefta_private.caller_role_of(sefta_private.caller), sefta_private.is_super_admin_of(sefta_private.caller),
  sefta_private.caller_school_ids_of(sefta_private.caller), sefta_private.statement_caller_key(uuid),
  sefta_private.forget_statement_caller(), sefta_private.kept_caller_text(), sefta_private.caller_profile_read(),
  sefta_private.callers_rows(uuid[]), sefta_private.current_caller_read()
  FROM PUBLIC, anon;
-- caller_profile() is inlined where it is called, so its callers run its parts with their own rights: the
-- caller's own kept value and profile.
GRANT EXECUTE ON FUNCTION sefta_private.caller_profile(), sefta_private.caller_is_active(), sefta_private.caller_role(),
  sefta_private.is_super_admin(), sefta_private.profile_school_ids(jsonb), sefta_private.caller_school_ids(),
  sefta_private.in_caller_schools(text), sefta_private.collection_of(text), sefta_private.keep_created_at(),
  sefta_private.statement_caller_key(uuid), sefta_private.kept_caller_text(), sefta_private.caller_profile_read()
  TO authenticated, service_role;
-- The callers and the twins judge anyone's profile and account: the rules reach them through the helpers
-- above (with the definer's rights), and the realtime server's own session calls them directly; the API roles
-- never do.
REVOKE EXECUTE ON FUNCTION sefta_private.callers_of(uuid[]), sefta_private.current_caller(),
  sefta_private.callers_rows(uuid[]), sefta_private.current_caller_read(),
  sefta_private.caller_is_active_of(sefta_private.caller), sefta_private.caller_role_of(sefta_private.caller),
  sefta_private.is_super_admin_of(sefta_private.caller), sefta_private.caller_school_ids_of(sefta_private.caller)
  FROM authenticated, service_role;

-- The role-gated values: the helpers for the rules (signed-in callers), the twins for the realtime server only.
REVOKE EXECUTE ON FUNCTION
  sefta_private.caller_staff_school_ids(), sefta_private.caller_exam_staff_school_ids(),
  sefta_private.caller_teacher_school_ids(), sefta_private.caller_teacher_uid(),
  sefta_private.caller_committee_uid(), sefta_private.caller_investor_uid(),
  sefta_private.caller_staff_school_ids_of(sefta_private.caller),
  sefta_private.caller_exam_staff_school_ids_of(sefta_private.caller),
  sefta_private.caller_teacher_school_ids_of(sefta_private.caller),
  sefta_private.caller_teacher_uid_of(sefta_private.caller),
  sefta_private.caller_committee_uid_of(sefta_private.caller),
  sefta_private.caller_investor_uid_of(sefta_private.caller)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION
  sefta_private.caller_staff_school_ids(), sefta_private.caller_exam_staff_school_ids(),
  sefta_private.caller_teacher_school_ids(), sefta_private.caller_teacher_uid(),
  sefta_private.caller_committee_uid(), sefta_private.caller_investor_uid()
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION
  sefta_private.caller_staff_school_ids_of(sefta_private.caller),
  sefta_private.caller_exam_staff_school_ids_of(sefta_private.caller),
  sefta_private.caller_teacher_school_ids_of(sefta_private.caller),
  sefta_private.caller_teacher_uid_of(sefta_private.caller),
  sefta_private.caller_committee_uid_of(sefta_private.caller),
  sefta_private.caller_investor_uid_of(sefta_private.caller)
  FROM authenticated, service_role;

-- The schools of a request that asks a few figures of several schools (a count, a sum per school): of the asked ids
-- (empty ones dropped, each once) those in p_reach, the schools the caller's role reads the figures of (the
-- administrator every asked school). Refuses a disabled account, more than 500 ids, and a caller whose reach is
-- empty (p_refusal is the message then), as the collection's read rule would show such a caller nothing.
CREATE OR REPLACE FUNCTION sefta_private.caller_asked_schools(p_school_ids text[], p_reach text[], p_refusal text) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_reach text[];
  v_schools text[];
BEGIN
  IF NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الحساب معطل';
  END IF;
  IF coalesce(cardinality(p_school_ids), 0) > 500 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عدد المدارس أكبر من المسموح في طلب واحد';
  END IF;
  v_reach := CASE WHEN sefta_private.is_super_admin() THEN coalesce(p_school_ids, '{}'::text[]) ELSE coalesce(p_reach, '{}'::text[]) END;
  IF cardinality(v_reach) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = p_refusal;
  END IF;
  SELECT coalesce(array_agg(DISTINCT x), '{}'::text[]) INTO v_schools
    FROM unnest(coalesce(p_school_ids, '{}'::text[])) x
   WHERE coalesce(x, '') <> '' AND x = ANY (v_reach);
  RETURN v_schools;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.caller_asked_schools(text[], text[], text) FROM PUBLIC, anon, authenticated;
