-- School groups and the deletes of a school: the system administrator's procedures over the "schools" collection.
--
-- A group of linked schools lives in five fields of each member's school record:
--   linkedSchoolRootId   the id of the group's root school (the root carries its own id)
--   linkedSchoolRootName the root's display name at the last save
--   linkedSchoolIds      every member's id: the root first, then the others in the order they were chosen
--   linkedSchoolNames    the members' display names, in the order of linkedSchoolIds
--   linkedSchoolsUpdatedAt  when a save or clear last touched the record (kept when the other four are removed)
-- Only the procedures here write those fields (a trigger keeps every other writer off them), and each runs in the
-- caller's one transaction with every school record locked, so two group edits never interleave and a refused or
-- failed edit writes nothing.
--
-- The linked schools page saves through sefta_save_school_group_v2 (the members it added and removed, judged against
-- the group as stored); sefta_save_school_group_v1 (the whole member list) stays for older clients.
--
-- A school whose linkedSchoolRootId names a record that no longer exists is in no group: its old group is dissolved,
-- it may join another and it may be deleted.
--
-- The delete of a school with all its data removes, in one transaction, the school from its group, every record of
-- ten collections whose schoolId is the school, then the school record itself; with or without its data, the school
-- leaves every users profile (schoolId, schoolIds, assignments). A failure anywhere leaves everything as it was.

-- The display name of a school record: name when present and not null, else schoolName; trimmed; "مدرسة بدون اسم"
-- when that leaves nothing.
CREATE OR REPLACE FUNCTION sefta_private.school_label(p_data jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.trim_ws(
           CASE WHEN p_data ? 'name' AND jsonb_typeof(p_data -> 'name') <> 'null'
                THEN CASE WHEN jsonb_typeof(p_data -> 'name') = 'string' THEN p_data ->> 'name' ELSE (p_data -> 'name')::text END
                ELSE CASE WHEN jsonb_typeof(p_data -> 'schoolName') = 'string' THEN p_data ->> 'schoolName'
                          WHEN jsonb_typeof(p_data -> 'schoolName') IN ('number', 'boolean') THEN (p_data -> 'schoolName')::text
                          ELSE '' END
           END), ''), 'مدرسة بدون اسم')
$$;

-- The texts of a list value: each element as text, trimmed; blanks and repeats dropped; order kept. Not a list: none.
CREATE OR REPLACE FUNCTION sefta_private.text_list(p_value jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(array_agg(t ORDER BY first_at), '{}'::text[])
    FROM (SELECT t, min(n) AS first_at
            FROM (SELECT sefta_private.trim_ws(CASE jsonb_typeof(e) WHEN 'string' THEN e #>> '{}'
                                                                    WHEN 'null' THEN ''
                                                                    ELSE e::text END) AS t, n
                    FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_value) = 'array' THEN p_value ELSE '[]'::jsonb END)
                         WITH ORDINALITY AS x(e, n)) y
           WHERE t <> ''
           GROUP BY t) z
$$;

-- The trimmed root id a school record names ('' for none).
CREATE OR REPLACE FUNCTION sefta_private.school_root_of(p_data jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(sefta_private.trim_ws(CASE WHEN jsonb_typeof(p_data -> 'linkedSchoolRootId') = 'string'
                                             THEN p_data ->> 'linkedSchoolRootId'
                                             WHEN jsonb_typeof(p_data -> 'linkedSchoolRootId') = 'number'
                                             THEN (p_data -> 'linkedSchoolRootId')::text END), '')
$$;

-- The live school records, locked for the rest of the transaction: every group edit and delete takes this lock first.
CREATE OR REPLACE FUNCTION sefta_private.lock_schools() RETURNS TABLE (id text, data jsonb)
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT d.document_id, d.data FROM public.sefta_documents d
   WHERE d.collection_path = 'schools' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   ORDER BY d.document_id
   FOR UPDATE
$$;

-- The root of a school's group among the locked school records (p_index: id -> data): the school's root when that
-- record exists, else the school itself (a missing root is no group).
CREATE OR REPLACE FUNCTION sefta_private.school_group_root(p_index jsonb, p_id text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_root text := sefta_private.school_root_of(p_index -> p_id);
BEGIN
  IF v_root = '' OR NOT p_index ? v_root THEN
    RETURN p_id;
  END IF;
  RETURN v_root;
END
$$;

-- One group write: merges p_set into the school record and removes p_remove; only the procedures of this file use it.
CREATE OR REPLACE FUNCTION sefta_private.write_school_group_fields(p_school_id text, p_set jsonb, p_remove text[])
RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
BEGIN
  PERFORM set_config('sefta.school_group_write', 'on', true);
  UPDATE public.sefta_documents d SET data = (d.data - p_remove) || p_set, updated_at = clock_timestamp()
   WHERE d.collection_path = 'schools' AND d.document_id = p_school_id;
  PERFORM set_config('sefta.school_group_write', 'off', true);
END
$$;

-- Saves the group of a school (the school itself or any member resolves to the group's root) with the chosen member
-- ids. Refuses with nothing written when a chosen school belongs to another group. The caller's rights are checked by
-- the public procedures.
CREATE OR REPLACE FUNCTION sefta_private.save_school_group(p_school_id text, p_chosen text[]) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(sefta_private.trim_ws(p_school_id), '');
  v_index jsonb := '{}'::jsonb;
  v_school jsonb;
  v_root_id text;
  v_root jsonb;
  v_root_name text;
  v_members text[];
  v_names text[] := '{}';
  v_former text[];
  v_member text;
  v_member_root text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_fields text[] := ARRAY['linkedSchoolRootId', 'linkedSchoolRootName', 'linkedSchoolIds', 'linkedSchoolNames'];
BEGIN
  IF v_id = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف المدرسة غير صالح';
  END IF;
  SELECT coalesce(jsonb_object_agg(s.id, s.data), '{}'::jsonb) INTO v_index FROM sefta_private.lock_schools() s;
  v_school := v_index -> v_id;
  IF v_school IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'تعذر العثور على المدرسة';
  END IF;

  v_root_id := sefta_private.school_group_root(v_index, v_id);
  v_root := v_index -> v_root_id;
  v_root_name := sefta_private.school_label(v_root);

  -- The members: the root, then the chosen ids that name a school record, each once.
  v_members := ARRAY[v_root_id];
  FOREACH v_member IN ARRAY coalesce(p_chosen, '{}'::text[]) LOOP
    v_member := coalesce(sefta_private.trim_ws(v_member), '');
    IF v_member <> '' AND v_index ? v_member AND NOT v_member = ANY (v_members) THEN
      v_members := v_members || v_member;
    END IF;
  END LOOP;

  -- A member of another group (whose root exists) must leave that group first.
  FOREACH v_member IN ARRAY v_members LOOP
    v_member_root := sefta_private.school_root_of(v_index -> v_member);
    IF v_member_root <> '' AND v_member_root <> v_root_id AND v_index ? v_member_root THEN
      RAISE EXCEPTION USING ERRCODE = 'P0001',
        MESSAGE = format('المدرسة "%s" مرتبطة بمجموعة أخرى. فك الربط عنها أولاً.', sefta_private.school_label(v_index -> v_member));
    END IF;
    v_names := v_names || sefta_private.school_label(v_index -> v_member);
  END LOOP;

  -- Former members that are members no more lose the fields, unless they have since joined a group that exists.
  v_former := sefta_private.text_list(v_root -> 'linkedSchoolIds') || v_root_id;
  FOREACH v_member IN ARRAY v_former LOOP
    CONTINUE WHEN v_member = ANY (v_members) OR NOT v_index ? v_member;
    v_member_root := sefta_private.school_root_of(v_index -> v_member);
    CONTINUE WHEN v_member_root <> '' AND v_member_root <> v_root_id AND v_index ? v_member_root;
    PERFORM sefta_private.write_school_group_fields(v_member, jsonb_build_object('linkedSchoolsUpdatedAt', v_now), v_fields);
  END LOOP;

  IF cardinality(v_members) >= 2 THEN
    FOREACH v_member IN ARRAY v_members LOOP
      PERFORM sefta_private.write_school_group_fields(v_member,
        jsonb_build_object('linkedSchoolRootId', v_root_id, 'linkedSchoolRootName', v_root_name,
                           'linkedSchoolIds', to_jsonb(v_members), 'linkedSchoolNames', to_jsonb(v_names),
                           'linkedSchoolsUpdatedAt', v_now), '{}'::text[]);
    END LOOP;
  ELSE
    PERFORM sefta_private.write_school_group_fields(v_root_id, jsonb_build_object('linkedSchoolsUpdatedAt', v_now), v_fields);
  END IF;

  RETURN jsonb_build_object('rootId', v_root_id, 'rootName', v_root_name,
                            'schoolIds', CASE WHEN cardinality(v_members) >= 2 THEN to_jsonb(v_members) ELSE to_jsonb(ARRAY[v_root_id]) END);
END
$$;

-- Takes a school out of its group before it is deleted: the rest of the group stays linked (or is dissolved when only
-- the root would be left); the school's own record is not written when it was the group's root.
CREATE OR REPLACE FUNCTION sefta_private.detach_school(p_school_id text) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(sefta_private.trim_ws(p_school_id), '');
  v_index jsonb;
  v_school jsonb;
  v_root_id text;
  v_group text[] := '{}';
  v_rest text[] := '{}';
  v_member text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_fields text[] := ARRAY['linkedSchoolRootId', 'linkedSchoolRootName', 'linkedSchoolIds', 'linkedSchoolNames'];
BEGIN
  IF v_id = '' THEN
    RETURN;
  END IF;
  SELECT coalesce(jsonb_object_agg(s.id, s.data), '{}'::jsonb) INTO v_index FROM sefta_private.lock_schools() s;
  v_school := v_index -> v_id;
  IF v_school IS NULL THEN
    RETURN;
  END IF;
  v_root_id := sefta_private.school_root_of(v_school);
  IF v_root_id = '' THEN
    v_root_id := v_id;
  END IF;

  IF v_root_id <> v_id AND NOT v_index ? v_root_id THEN
    -- The root is gone, so the group is dissolved already: every school that still names it is cleared.
    FOR v_member IN SELECT k FROM jsonb_object_keys(v_index) k
                     WHERE k <> v_id AND sefta_private.school_root_of(v_index -> k) = v_root_id LOOP
      PERFORM sefta_private.write_school_group_fields(v_member, jsonb_build_object('linkedSchoolsUpdatedAt', v_now), v_fields);
    END LOOP;
    RETURN;
  END IF;

  -- The group: the members either record lists that still belong to this root.
  FOREACH v_member IN ARRAY sefta_private.text_list(v_school -> 'linkedSchoolIds')
                            || sefta_private.text_list((v_index -> v_root_id) -> 'linkedSchoolIds') LOOP
    IF v_member <> v_id AND NOT v_member = ANY (v_group) AND v_index ? v_member
       AND (v_member = v_root_id OR sefta_private.school_root_of(v_index -> v_member) = v_root_id) THEN
      v_group := v_group || v_member;
    END IF;
  END LOOP;
  IF cardinality(v_group) = 0 THEN
    RETURN;
  END IF;

  IF v_root_id = v_id THEN
    FOREACH v_member IN ARRAY v_group LOOP
      PERFORM sefta_private.write_school_group_fields(v_member, jsonb_build_object('linkedSchoolsUpdatedAt', v_now), v_fields);
    END LOOP;
  ELSE
    FOREACH v_member IN ARRAY v_group LOOP
      IF v_member <> v_root_id THEN
        v_rest := v_rest || v_member;
      END IF;
    END LOOP;
    -- The departing school is a former member of the saved group and loses its fields there.
    PERFORM sefta_private.save_school_group(v_root_id, v_rest);
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.require_super_admin(p_message text) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
BEGIN
  IF NOT coalesce(sefta_private.is_super_admin(), false) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = p_message;
  END IF;
END
$$;

-- Saves the group of a school with the chosen member ids (a JSON list of texts). Answers {rootId, rootName, schoolIds}.
CREATE OR REPLACE FUNCTION public.sefta_save_school_group_v1(p_school_id text, p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  PERFORM sefta_private.require_super_admin('ربط المدارس للمدير العام فقط');
  IF p_school_ids IS NOT NULL AND jsonb_typeof(p_school_ids) <> 'array' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة المدارس غير صالحة';
  END IF;
  RETURN sefta_private.save_school_group(p_school_id, sefta_private.text_list(p_school_ids));
END
$$;

-- The four group fields of every live school record, keyed by id: what a group save may change.
CREATE OR REPLACE FUNCTION sefta_private.school_group_fields() RETURNS jsonb
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT coalesce(jsonb_object_agg(d.document_id,
           jsonb_build_object('r', d.data -> 'linkedSchoolRootId', 'n', d.data -> 'linkedSchoolRootName',
                              'i', d.data -> 'linkedSchoolIds', 'm', d.data -> 'linkedSchoolNames')), '{}'::jsonb)
    FROM public.sefta_documents d
   WHERE d.collection_path = 'schools' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- The linked schools page's save of a group it read earlier (docs/backend.md, "Writes done twice"): p_root_read the
-- group's root as the page read it (the school's own id when it was in no group), p_add / p_remove the members it
-- ticked and unticked (JSON lists of ids), applied to the members as stored, so a school another administrator added
-- or removed meanwhile keeps that change. Under the lock of every school record (as every group edit takes it): a
-- school whose group is no longer the one read (it joined another group, its root was dissolved) refuses the save with
-- 40001, nothing written; an added school must be a live record of no other group; the root is never removed. A save
-- that changes no group field (a retry, a double click) writes nothing. Answers {written, rootId, rootName, schoolIds}.
CREATE OR REPLACE FUNCTION public.sefta_save_school_group_v2(p_school_id text, p_root_read text, p_add jsonb, p_remove jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(sefta_private.trim_ws(p_school_id), '');
  v_index jsonb;
  v_school jsonb;
  v_root_id text;
  v_members text[];
  v_member text;
  v_before jsonb;
  v_result jsonb;
  v_written boolean := true;
BEGIN
  PERFORM sefta_private.require_super_admin('ربط المدارس للمدير العام فقط');
  PERFORM sefta_private.require_list_changes(p_add, p_remove, 'قائمة المدارس غير صالحة');
  IF v_id = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف المدرسة غير صالح';
  END IF;
  SELECT coalesce(jsonb_object_agg(s.id, s.data), '{}'::jsonb) INTO v_index FROM sefta_private.lock_schools() s;
  v_school := v_index -> v_id;
  IF v_school IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'حُذفت المدرسة منذ فتحها، أعد التحميل';
  END IF;
  v_root_id := sefta_private.school_group_root(v_index, v_id);
  IF v_root_id <> coalesce(sefta_private.trim_ws(p_root_read), '') THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّرت مجموعة المدارس منذ فتحها، أعد التحميل', DETAIL = 'linkedSchoolRootId';
  END IF;

  -- The members as stored: the root, then the root's listed schools that are live and still name this root.
  v_members := ARRAY[v_root_id];
  FOREACH v_member IN ARRAY sefta_private.text_list((v_index -> v_root_id) -> 'linkedSchoolIds') LOOP
    CONTINUE WHEN v_member = ANY (v_members) OR NOT v_index ? v_member
               OR sefta_private.school_root_of(v_index -> v_member) <> v_root_id;
    v_members := v_members || v_member;
  END LOOP;
  FOREACH v_member IN ARRAY sefta_private.text_list(p_remove) LOOP
    IF v_member = v_root_id THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرسة الرئيسية لا تُزال من مجموعتها';
    END IF;
    v_members := array_remove(v_members, v_member);
  END LOOP;
  FOREACH v_member IN ARRAY sefta_private.text_list(p_add) LOOP
    CONTINUE WHEN v_member = ANY (v_members);
    IF NOT v_index ? v_member THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرسة غير موجودة (حُذفت منذ فتح الصفحة؟)، أعد التحميل';
    END IF;
    v_members := v_members || v_member;
  END LOOP;

  -- The group written as the members now are (a member of another group refused there); when no group field of any
  -- school changed, the write, its time stamps included, is taken back: nothing was written.
  v_before := sefta_private.school_group_fields();
  BEGIN
    v_result := sefta_private.save_school_group(v_root_id, v_members);
    IF sefta_private.school_group_fields() = v_before THEN
      RAISE EXCEPTION USING ERRCODE = 'P0003', MESSAGE = 'unchanged';
    END IF;
  EXCEPTION WHEN SQLSTATE 'P0003' THEN
    v_written := false;
  END;
  RETURN v_result || jsonb_build_object('written', v_written);
END
$$;

-- Takes a school out of its group (the school is not deleted).
CREATE OR REPLACE FUNCTION public.sefta_detach_school_v1(p_school_id text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  PERFORM sefta_private.require_super_admin('ربط المدارس للمدير العام فقط');
  PERFORM sefta_private.detach_school(p_school_id);
END
$$;

-- Deletes a school. With p_with_data the school's records in the ten collections that carry its id in schoolId go
-- with it, and its users lose schoolId and schoolName (their schoolIds lists stay); without, only the school record
-- goes. Either way the school first leaves its group. Answers {"schoolId", "deleted": {collection: count},
-- "usersUnlinked": count}.
-- A profile without the school: schoolId and schoolName go when schoolId is the school; the school's entries leave
-- schoolIds (and schoolNames loses the entries at the same places when both lists have the same length), and
-- archivedSchoolIds; the assignments at the school go. Ids compare as their text (a number as its digits).
CREATE OR REPLACE FUNCTION sefta_private.profile_without_school(p_profile jsonb, p_school_id text) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v jsonb := p_profile;
  v_ids jsonb := p_profile -> 'schoolIds';
  v_names jsonb := p_profile -> 'schoolNames';
  v_keep_ids jsonb := '[]'::jsonb;
  v_keep_names jsonb := '[]'::jsonb;
  v_paired boolean;
BEGIN
  IF jsonb_typeof(p_profile) <> 'object' THEN
    RETURN p_profile;
  END IF;
  IF jsonb_typeof(v -> 'schoolId') IN ('string', 'number') AND v ->> 'schoolId' = p_school_id THEN
    v := v - 'schoolId' - 'schoolName';
  END IF;
  IF jsonb_typeof(v_ids) = 'array' AND EXISTS (SELECT 1 FROM jsonb_array_elements(v_ids) e WHERE e #>> '{}' = p_school_id) THEN
    v_paired := jsonb_typeof(v_names) = 'array' AND jsonb_array_length(v_names) = jsonb_array_length(v_ids);
    FOR i IN 0 .. jsonb_array_length(v_ids) - 1 LOOP
      CONTINUE WHEN (v_ids -> i) #>> '{}' = p_school_id;
      v_keep_ids := v_keep_ids || jsonb_build_array(v_ids -> i);
      IF v_paired THEN
        v_keep_names := v_keep_names || jsonb_build_array(v_names -> i);
      END IF;
    END LOOP;
    v := v || jsonb_build_object('schoolIds', v_keep_ids);
    IF v_paired THEN
      v := v || jsonb_build_object('schoolNames', v_keep_names);
    END IF;
  END IF;
  IF jsonb_typeof(v -> 'archivedSchoolIds') = 'array'
     AND EXISTS (SELECT 1 FROM jsonb_array_elements(v -> 'archivedSchoolIds') e WHERE e #>> '{}' = p_school_id) THEN
    v := v || jsonb_build_object('archivedSchoolIds',
      (SELECT coalesce(jsonb_agg(e ORDER BY n), '[]'::jsonb) FROM jsonb_array_elements(v -> 'archivedSchoolIds')
              WITH ORDINALITY AS x(e, n) WHERE e #>> '{}' IS DISTINCT FROM p_school_id));
  END IF;
  IF jsonb_typeof(v -> 'assignments') = 'array'
     AND EXISTS (SELECT 1 FROM jsonb_array_elements(v -> 'assignments') e
                  WHERE jsonb_typeof(e) = 'object' AND e ->> 'schoolId' = p_school_id) THEN
    v := v || jsonb_build_object('assignments',
      (SELECT coalesce(jsonb_agg(e ORDER BY n), '[]'::jsonb) FROM jsonb_array_elements(v -> 'assignments')
              WITH ORDINALITY AS x(e, n) WHERE NOT (jsonb_typeof(e) = 'object' AND e ->> 'schoolId' = p_school_id)));
  END IF;
  RETURN v;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_delete_school_v1(p_school_id text, p_with_data boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(sefta_private.trim_ws(p_school_id), '');
  v_collection text;
  v_count bigint;
  v_deleted jsonb := '{}'::jsonb;
  v_users bigint := 0;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.require_super_admin('حذف المدارس للمدير العام فقط');
  IF v_id = '' OR v_id <> p_school_id OR position('/' IN v_id) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف المدرسة غير صالح';
  END IF;
  PERFORM 1 FROM sefta_private.lock_schools() s WHERE s.id = v_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'تعذر العثور على المدرسة';
  END IF;

  PERFORM sefta_private.detach_school(v_id);

  IF coalesce(p_with_data, false) THEN
    FOREACH v_collection IN ARRAY ARRAY['students', 'sections', 'grades', 'marks', 'attendance', 'behavior_notes',
                                        'lesson_plans', 'notifications', 'schedules', 'tuition_payments'] LOOP
      DELETE FROM public.sefta_documents d
       WHERE d.collection_path = v_collection AND d.school_id = v_id   -- implied by the containment: the school index
         AND d.data @> jsonb_build_object('schoolId', v_id);
      GET DIAGNOSTICS v_count = ROW_COUNT;
      v_deleted := v_deleted || jsonb_build_object(v_collection, v_count);
    END LOOP;

  END IF;

  -- With or without its data, the school leaves every profile in the same transaction: schoolId (with schoolName),
  -- its entry of schoolIds (with the schoolNames entry at the same place when the two lists pair up), the
  -- assignments at the school and archivedSchoolIds; so nobody keeps reading the records of a school that no
  -- longer exists through its id (the records the delete leaves in place keep that id).
  UPDATE public.sefta_documents d
     SET data = sefta_private.profile_without_school(d.data, v_id) || jsonb_build_object('updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'users' AND jsonb_typeof(d.data) = 'object'
     AND sefta_private.profile_without_school(d.data, v_id) IS DISTINCT FROM d.data;
  GET DIAGNOSTICS v_users = ROW_COUNT;

  DELETE FROM public.sefta_documents d WHERE d.collection_path = 'schools' AND d.document_id = v_id;

  RETURN jsonb_build_object('schoolId', v_id, 'deleted', v_deleted, 'usersUnlinked', v_users);
END
$$;

-- Nobody but the procedures above changes the group fields of a school record (the system administrator's direct
-- writes included, so a group stays consistent); the server's own key still may.
CREATE OR REPLACE FUNCTION sefta_private.guard_school_group_fields() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_old jsonb := CASE WHEN TG_OP = 'UPDATE' AND jsonb_typeof(OLD.data) = 'object' THEN OLD.data ELSE '{}'::jsonb END;
  v_new jsonb := CASE WHEN jsonb_typeof(NEW.data) = 'object' THEN NEW.data ELSE '{}'::jsonb END;
  v_field text;
BEGIN
  IF NEW.collection_path <> 'schools' OR current_setting('sefta.school_group_write', true) = 'on'
     OR current_user NOT IN ('authenticated', 'anon') THEN
    RETURN NEW;
  END IF;
  FOREACH v_field IN ARRAY ARRAY['linkedSchoolRootId', 'linkedSchoolRootName', 'linkedSchoolIds', 'linkedSchoolNames'] LOOP
    IF (v_new -> v_field) IS DISTINCT FROM (v_old -> v_field) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'ربط المدارس يتغير عبر صفحة المدارس المرتبطة فقط';
    END IF;
  END LOOP;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS sefta_schools_group_guard ON public.sefta_documents;
CREATE TRIGGER sefta_schools_group_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'schools') EXECUTE FUNCTION sefta_private.guard_school_group_fields();

REVOKE EXECUTE ON FUNCTION sefta_private.school_label(jsonb), sefta_private.text_list(jsonb),
  sefta_private.school_root_of(jsonb), sefta_private.school_group_root(jsonb, text), sefta_private.lock_schools(),
  sefta_private.write_school_group_fields(text, jsonb, text[]), sefta_private.save_school_group(text, text[]),
  sefta_private.detach_school(text), sefta_private.require_super_admin(text), sefta_private.guard_school_group_fields(),
  sefta_private.profile_without_school(jsonb, text), sefta_private.school_group_fields(),
  public.sefta_save_school_group_v1(text, jsonb), public.sefta_save_school_group_v2(text, text, jsonb, jsonb),
  public.sefta_detach_school_v1(text), public.sefta_delete_school_v1(text, boolean)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_save_school_group_v1(text, jsonb), public.sefta_save_school_group_v2(text, text, jsonb, jsonb),
  public.sefta_detach_school_v1(text),
  public.sefta_delete_school_v1(text, boolean) TO authenticated, service_role;
