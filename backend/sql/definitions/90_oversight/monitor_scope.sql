-- The school scope of a monitor made for a school owner.
--
-- A monitor account made for an owner carries monitorInvestorId (else parentInvestorId): the users
-- id of an owner (role investor). It follows that owner's schools: when the owner's schoolIds
-- change, the monitor's record must follow, because the rules give every account the schools its
-- own record names. The monitor may neither read the owner's record nor write its own school keys
-- (20_users_rules.sql guards them), so the copy is made here: everything copied comes from the
-- stored records of the caller and of the owner, nothing from the request.

-- The elements of a JSON list as trimmed texts, empty ones dropped, order and repeats kept; none
-- for anything that is not a list.
CREATE OR REPLACE FUNCTION sefta_private.json_text_list(p_value jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(array_agg(t ORDER BY o), '{}')
    FROM (SELECT sefta_private.trim_ws(e.value #>> '{}') AS t, e.o
            FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_value) = 'array' THEN p_value ELSE '[]'::jsonb END)
                 WITH ORDINALITY AS e(value, o)
           WHERE jsonb_typeof(e.value) IN ('string', 'number')) s
   WHERE t <> ''
$$;

-- Whether two id lists hold the same ids (same length, equal element by element once sorted).
CREATE OR REPLACE FUNCTION sefta_private.same_id_lists(p_a text[], p_b text[]) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT (SELECT array_agg(x ORDER BY x COLLATE "C") FROM unnest(p_a) x)
         IS NOT DISTINCT FROM (SELECT array_agg(x ORDER BY x COLLATE "C") FROM unnest(p_b) x)
$$;

-- Brings the calling monitor's record in line with its owner's schools and answers them:
-- {"hasOwner", "ownerFound", "schoolIds", "schoolNames", "updated"}.
--   * No owner named (a monitor with schools of its own): nothing is read or written.
--   * The owner's record missing, not an owner's, or without schoolIds: nothing is written; the
--     monitor keeps its own schools.
--   * Otherwise, when the owner's ids differ from the monitor's (as sets with repeats), or the
--     monitor's schoolId is not one of them: schoolIds = the owner's ids; schoolNames = the owner's
--     names (when there are any); schoolId and schoolName = the only id and name (when there is
--     exactly one); a schoolId that is no longer among the owner's schools is removed with its
--     schoolName, since the rules count schoolId among the monitor's schools; updatedAt.
-- Only signed-in, active monitor accounts may call it.
CREATE OR REPLACE FUNCTION public.sefta_monitor_sync_owner_scope_v1() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_profile jsonb;
  v_key text;
  v_owner jsonb;
  v_owner_ids text[];
  v_owner_names text[];
  v_school_id text;
  v_patch jsonb;
  v_remove text[] := '{}';
  v_updated boolean := false;
BEGIN
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الحساب معطل';
  END IF;
  v_profile := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  IF sefta_private.trim_ws(v_profile ->> 'role') <> 'monitor' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مزامنة نطاق المتابعة لحسابات المتابعة فقط';
  END IF;

  v_key := sefta_private.trim_ws(CASE WHEN jsonb_typeof(v_profile -> 'monitorInvestorId') IN ('string', 'number')
                                      THEN v_profile ->> 'monitorInvestorId' END);
  IF v_key = '' THEN
    v_key := sefta_private.trim_ws(CASE WHEN jsonb_typeof(v_profile -> 'parentInvestorId') IN ('string', 'number')
                                        THEN v_profile ->> 'parentInvestorId' END);
  END IF;
  IF v_key = '' THEN
    RETURN jsonb_build_object('hasOwner', false, 'ownerFound', false, 'schoolIds', '[]'::jsonb,
                              'schoolNames', '[]'::jsonb, 'updated', false);
  END IF;

  v_owner := sefta_private.users_record_data('users/' || v_key);
  IF v_owner IS NULL OR sefta_private.trim_ws(v_owner ->> 'role') <> 'investor' THEN
    RETURN jsonb_build_object('hasOwner', true, 'ownerFound', false, 'schoolIds', '[]'::jsonb,
                              'schoolNames', '[]'::jsonb, 'updated', false);
  END IF;
  v_owner_ids := sefta_private.json_text_list(v_owner -> 'schoolIds');
  v_owner_names := sefta_private.json_text_list(v_owner -> 'schoolNames');

  v_school_id := sefta_private.trim_ws(CASE WHEN jsonb_typeof(v_profile -> 'schoolId') IN ('string', 'number')
                                            THEN v_profile ->> 'schoolId' END);
  IF cardinality(v_owner_ids) > 0
     AND (NOT sefta_private.same_id_lists(v_owner_ids, sefta_private.json_text_list(v_profile -> 'schoolIds'))
          OR (v_school_id <> '' AND NOT v_school_id = ANY (v_owner_ids))) THEN
    v_patch := jsonb_build_object('schoolIds', to_jsonb(v_owner_ids),
                                  'updatedAt', sefta_private.iso_utc_text(clock_timestamp()));
    IF cardinality(v_owner_names) > 0 THEN
      v_patch := v_patch || jsonb_build_object('schoolNames', to_jsonb(v_owner_names));
    END IF;
    IF cardinality(v_owner_ids) = 1 THEN
      v_patch := v_patch || jsonb_build_object('schoolId', v_owner_ids[1]);
    ELSIF v_school_id <> '' AND NOT v_school_id = ANY (v_owner_ids) THEN
      v_remove := ARRAY['schoolId', 'schoolName'];
    END IF;
    IF cardinality(v_owner_names) = 1 THEN
      v_patch := v_patch || jsonb_build_object('schoolName', v_owner_names[1]);
      v_remove := array_remove(v_remove, 'schoolName');
    END IF;
    UPDATE public.sefta_documents d SET data = (d.data || v_patch) - v_remove, updated_at = clock_timestamp()
     WHERE d.collection_path = 'users' AND d.path = 'users/' || v_uid::text;
    v_updated := FOUND;
  END IF;
  RETURN jsonb_build_object('hasOwner', true, 'ownerFound', true, 'schoolIds', to_jsonb(v_owner_ids),
                            'schoolNames', to_jsonb(v_owner_names), 'updated', v_updated);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.json_text_list(jsonb), sefta_private.same_id_lists(text[], text[])
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_monitor_sync_owner_scope_v1() FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_monitor_sync_owner_scope_v1() TO authenticated;
